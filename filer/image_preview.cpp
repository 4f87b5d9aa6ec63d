#include "filer/image_preview.h"

#include <cstdio>
#include <string>

#include "disk/foreign_image.h"
#include "filer/field_text.h"
#include "image/image_file.h"
#include "types/format_table.h"
#include "ui/keys.h"

namespace filer {

namespace {

constexpr const char* TEXT_COMPRESSED = "\x88\xb3\x8f\x6b";          // 圧縮
constexpr const char* TEXT_RAW = "\x94\xf1\x88\xb3\x8f\x6b";         // 非圧縮

constexpr size_t NAME_CELLS = 12;
constexpr size_t COMMENT_CELLS = 32;
// From x + 2 to the cell before the frame at x + 44. A damaged header's
// sizes can ask for more.
constexpr size_t LINE_CELLS = 42;

}  // namespace

void preview_image(ui::Ui& ui, int x, int y, const char* name, const char* ext) {
    auto& screen = ui.screen;
    auto& dos = ui.machine.dos;
    std::string file_name = std::string(name) + ext;
    if (file_name.size() > 12) file_name.resize(12);

    auto buffer = ui::rect_buffer(ui, x, y, x + 48, y + 5);
    if (!buffer) return;
    screen.save_rect(x, y, x + 48, y + 5, std::span(buffer->data(), buffer->size()));

    std::optional<image::ImageHeader> header;
    std::optional<disk::ForeignImage> foreign;
    {
        auto file = image::open_image_for_reading(dos, file_name);
        if (!file) return;
        header = image::read_image_header(dos, file->handle());
        if (!header) foreign = disk::read_foreign_image(dos, file->handle());
    }

    screen.draw_box(x, y, x + 44, y + 4, 0x0B);
    screen.print_at(x + 2, y + 1, 0x0F, "FILE    [%s]", field_text(file_name, NAME_CELLS).c_str());
    if (foreign) {
        // A diskette image: its container where ours say whether they are
        // compressed, and the tracks it holds in its format.
        const disk::FormatInfo& format = *disk::format_info(foreign->format_kind());
        screen.print_at(x + 2, y + 2, 0x0F, "COMMENT [%s]", field_text(foreign->comment(), COMMENT_CELLS).c_str());
        char type[64];
        std::snprintf(type, sizeof type, "TYPE:%s(%s) %3dTRK %luKB/%luKB", format.format_name,
                      foreign->container().c_str(), foreign->stored_tracks(),
                      static_cast<unsigned long>(foreign->file_size() / 1000),
                      static_cast<unsigned long>(foreign->raw_size() / 1000));
        screen.put_text(x + 2, y + 3, 0x0F, field_text(type, LINE_CELLS).c_str());
    } else if (!header) {
        screen.put_text(x + 2, y + 2, 0x0C, "Unknown file type");
    } else {
        // Looked up, never applied: "V" must not change the geometry under
        // an operation that opened the filer. The header's format is known.
        const disk::FormatInfo& format = *disk::format_info(header->format_kind);
        const unsigned long tracks = image::track_count(*header);
        screen.print_at(x + 2, y + 2, 0x0F, "COMMENT [%s]",
                        field_text(image::comment_text(*header), COMMENT_CELLS).c_str());
        char type[64];
        std::snprintf(type, sizeof type, "TYPE:%s(%s) %3luTRK %luKB/%luKB", format.format_name,
                      image::is_compressed(*header) ? TEXT_COMPRESSED : TEXT_RAW, tracks,
                      static_cast<unsigned long>(header->stored_size / 1000),
                      static_cast<unsigned long>(header->raw_size / 1000));
        screen.put_text(x + 2, y + 3, 0x0F, field_text(type, LINE_CELLS).c_str());
    }
    (void)ui::wait_key(ui);
    screen.restore_rect(x, y, x + 48, y + 5, std::span<const uint8_t>(buffer->data(), buffer->size()));
}

}  // namespace filer
