/*
 * Drives the three key readers from a scripted keyboard: a test queues key words, text or actions,
 * then checks the codes a reader returns and what stays queued. poll_key and read_key hand out a
 * double-byte character one byte at a time, while wait_key takes both bytes and returns the first.
 * Since a read consumes its key, the order of pushes and reads matters throughout.
 */
#include "ui/keys.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using KeysTest = UiTest;

struct KeyCase {
    const char* name;
    uint16_t word;
    int polled;  // poll_key
    int read;    // read_key
};

// A word carries the scan code in its high byte and the character in its low byte, so 1E61h reads
// as 'a'. Keys without a character may read as FF00h plus the scan code (F1: FF3Bh), and some of
// those poll as 0, just as if no key were there.
const KeyCase KEY_CASES[] = {
    {"Home", keys::HOME, ui::KEY_HOME, 0xFF47},
    {"Right", keys::RIGHT, ui::KEY_RIGHT, ui::XKEY_RIGHT},
    {"Up", keys::UP, ui::KEY_UP, ui::XKEY_UP},
    {"End", keys::END, ui::KEY_END, 0xFF4F},
    {"Del", keys::DEL, ui::KEY_DELETE, 0xFF53},
    {"Left", keys::LEFT, ui::KEY_LEFT, ui::XKEY_LEFT},
    {"Ins", keys::INS, ui::KEY_INSERT, 0xFF52},
    {"Down", keys::DOWN, ui::KEY_DOWN, ui::XKEY_DOWN},
    {"CtrlHome", keys::CTRL_HOME, ui::KEY_ERASE, 0xFF77},
    {"F1", keys::f(1), 0, 0xFF3B},
    {"PgDn", keys::PGDN, 0, 0xFF51},
    {"F12", keys::F12, 0, 0xFF86},
    {"CtrlS", 0x1F13, ui::KEY_LEFT, ui::KEY_LEFT},
    {"CtrlD", keys::ctrl('d'), ui::KEY_RIGHT, ui::KEY_RIGHT},
    {"Esc", keys::ESC, ui::KEY_ESC, ui::KEY_ESC},
    {"Enter", keys::ENTER, ui::KEY_ENTER, ui::KEY_ENTER},
    {"Backspace", keys::BACKSPACE, ui::KEY_BACKSPACE, ui::KEY_BACKSPACE},
    {"Letter", 0x1E61, 'a', 'a'},
    {"HalfWidthKatakana", 0x00B1, 0xB1, 0xB1},
};

TEST_F(KeysTest, CodesOfBothReaders) {
    for (const KeyCase& c : KEY_CASES) {
        SCOPED_TRACE(c.name);
        tm.keyboard.push_key(c.word);
        EXPECT_EQ(ui::poll_key(ui), c.polled);
        EXPECT_TRUE(tm.keyboard.empty()) << "the key is consumed";
        // Pushed again because the first reader has already taken the key.
        tm.keyboard.push_key(c.word);
        EXPECT_EQ(ui::read_key(ui), c.read);
        EXPECT_TRUE(tm.keyboard.empty());
    }
}

TEST_F(KeysTest, PollWithNoKeyReturnsZeroAndConsumesNothing) {
    EXPECT_EQ(ui::poll_key(ui), 0);
    tm.keyboard.push_key('q');
    EXPECT_EQ(ui::poll_key(ui), 'q');
}

TEST_F(KeysTest, DoubleByteCharacterArrivesAsTwoCodes) {
    tm.keyboard.push_text("漢字");
    EXPECT_EQ(ui::poll_key(ui), 0x8A);
    EXPECT_EQ(ui::poll_key(ui), 0xBF);
    EXPECT_EQ(ui::read_key(ui), 0x8E);
    EXPECT_EQ(ui::read_key(ui), 0x9A);
}

TEST_F(KeysTest, WaitKeyTakesADoubleByteCharacterAsOneKey) {
    tm.keyboard.push_text("漢a");
    // The character's second byte, BFh, is swallowed with the first; otherwise the next read would
    // return it instead of 'a'.
    EXPECT_EQ(ui::wait_key(ui), 0x008A);
    EXPECT_EQ(ui::read_key(ui), 'a');
    tm.keyboard.push_key(keys::f(2));
    EXPECT_EQ(ui::wait_key(ui), keys::f(2));
}

// The key reader pairs the bytes 80h-9Fh and E0h-FFh with the next key,
// code page 932's unused 80h and FDh-FFh among them; the others stand alone.
TEST_F(KeysTest, WaitKeyPairsEveryByteOfTheKeyReadersLeadRange) {
    struct LeadCase {
        uint8_t first;
        bool pairs;
    };
    const LeadCase cases[] = {{0x7F, false}, {0x80, true},  {0x81, true},  {0x9F, true}, {0xA0, false},
                              {0xDF, false}, {0xE0, true},  {0xFC, true},  {0xFD, true}, {0xFF, true}};
    for (const LeadCase& c : cases) {
        SCOPED_TRACE(c.first);
        tm.keyboard.push_key(c.first);
        // This is the key that may be swallowed as a second byte. After 81h it vanishes and the
        // next read gives 'z'; after 7Fh it is still there and must be read first.
        tm.keyboard.push_key(0x0041);
        tm.keyboard.push_key('z');
        EXPECT_EQ(ui::wait_key(ui), c.first);
        if (!c.pairs) {
            EXPECT_EQ(ui::read_key(ui), 'A');
        }
        EXPECT_EQ(ui::read_key(ui), 'z');
    }
}

TEST_F(KeysTest, ActionsRunWhenTheScriptReachesThem) {
    int ran = 0;
    tm.keyboard.push_key('a');
    tm.keyboard.push_action([&] { ++ran; });
    tm.keyboard.push_key('b');
    EXPECT_EQ(ui::read_key(ui), 'a');
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(ui::read_key(ui), 'b');
    // The action sits between the two keys, so only the read that goes on to 'b' runs it.
    EXPECT_EQ(ran, 1);
}

TEST(ScriptedKeyboard, RunningDryFailsInsteadOfHanging) {
    platform::testing::TestMachine tm;
    ui::Ui ui(tm.machine);
    // A blocking read on an empty script would otherwise wait forever. The limit turns it into a
    // recorded test failure plus a KeyScriptDry exception, which is caught inside the macro's
    // statement so that the macro can still check the failure.
    tm.keyboard.set_dry_poll_limit(50);
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                (void)ui::read_key(ui);
            } catch (const platform::testing::KeyScriptDry&) {
            }
        },
        "key script ran dry");
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                (void)ui::wait_key(ui);
            } catch (const platform::testing::KeyScriptDry&) {
            }
        },
        "key script ran dry");
}

}  // namespace
}  // namespace ui_test
