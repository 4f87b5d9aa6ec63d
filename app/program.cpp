#include "app/program.h"

#include <optional>
#include <string>

#include "app/command_line.h"
#include "config/settings.h"
#include "disk/disk_services.h"
#include "disk/temp_file.h"
#include "disk/track_map.h"
#include "ops/compare.h"
#include "ops/context.h"
#include "ops/copy.h"
#include "ops/format.h"
#include "ops/to_disk.h"
#include "ops/to_file.h"
#include "ui/critical_error.h"
#include "ui/drive_row.h"
#include "ui/operation_items.h"
#include "ui/restart_point.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr const char* NO_MEMORY =
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x8am\x95\xdb\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\r\n";  // メモリが確保できません

// "処理を選んでください。 [ESC] で終了。"
constexpr const char* MENU_MESSAGE =
    "\x8f\x88\x97\x9d\x82\xf0\x91I\x82\xf1\x82\xc5\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
    "B [ESC] \x82\xc5\x8fI\x97\xb9\x81"
    "B";

// Modelled physical address of the first sector area in the program's data;
// the second lies far enough after it that at most one of them can cross a
// 64 KiB boundary.
constexpr uint32_t SECTOR_AREA_1_ADDRESS = 0x1F800;

// What start-up keeps for the exit sequence.
struct Program {
    explicit Program(platform::Machine& machine) : ctx(machine) {}
    ops::Context ctx;
    platform::CriticalErrorHandler saved_critical_vector;
    std::optional<platform::Block> saved_screen;
    int start_cursor_row = 0;
    ui::MessageBox main_menu;
    bool started = false;  // the steps that must run once have run
};

// False when the program must end at once (a corrupt compressed image).
bool run_operation(ops::Context& ctx, int operation, int drive) {
    switch (operation) {
    case COPY:
        (void)ops::one_drive_copy(ctx, drive);
        break;
    case FORMAT:
        (void)ops::format_disk(ctx, drive);
        break;
    case COMPARE:
        (void)ops::one_drive_compare(ctx, drive);
        break;
    case TO_FILE:
        (void)ops::save_to_image(ctx, drive);
        break;
    case TO_DISK:
        return ops::restore_from_image(ctx, drive) != ops::DECODE_ERROR_EXIT;
    default:
        break;
    }
    return true;
}

static_assert(TO_DISK + 1 == ui::OPERATION_ITEMS.size(), "a menu item for each operation, in their order");

void setup_main_menu(ui::MessageBox& menu) {
    menu.title = TITLE_LINE;
    menu.message = MENU_MESSAGE;
    menu.count = static_cast<int>(ui::OPERATION_ITEMS.size());
    menu.item_width = 10;
    for (size_t i = 0; i < ui::OPERATION_ITEMS.size(); ++i) menu.items[i] = ui::OPERATION_ITEMS[i];
    menu.selected = 0;
}

// Steps of start-up after the first restart point. Those that save what the
// program found (vectors, screen) or allocate run only once, also when the
// critical-error handler resumes here.
bool start_up(Program& p) {
    ops::Context& ctx = p.ctx;
    platform::Machine& m = ctx.ui.machine;
    auto& screen = ctx.ui.screen;

    ui::read_drive_types(m, ctx.drives);
    if (!p.started) {
        p.saved_critical_vector = m.vectors.critical_error;
        ui::Ui& ui = ctx.ui;
        m.vectors.critical_error = [&ui](uint8_t code, uint16_t ax, uint16_t bp, uint16_t si) {
            return ui::critical_error_handler(ui, code, ax, bp, si);
        };
    }
    ctx.settings = config::load_settings(ctx.ui, m.arguments.empty() ? "" : m.arguments[0]);
    if (!p.started) {
        ctx.disk.sector_buffer = disk::crosses_dma_boundary(SECTOR_AREA_1_ADDRESS, disk::SECTOR_BUFFER_SIZE)
                                     ? ctx.disk.sector_area_2.data()
                                     : ctx.disk.sector_area_1.data();
        screen.save_cursor_shape();
        p.start_cursor_row = screen.cursor_row();
        p.saved_screen = m.memory.far_heap.allocate(ui::rect_bytes(0, 0, screen.columns() - 1, screen.rows() - 1));
        if (!p.saved_screen) return false;
        screen.save_rect(0, 0, screen.columns() - 1, screen.rows() - 1,
                         {p.saved_screen->data(), p.saved_screen->size()});
        if (!disk::allocate_track_buffer(m.memory.far_heap, ctx.disk)) return false;
        ctx.disk.saved_parameter_vector = m.vectors.diskette_parameters;
        p.started = true;
    }
    ui::setup_drive_row(ctx.drive_row, ctx.drives);
    setup_main_menu(p.main_menu);
    screen.clear_screen();
    screen.set_cursor_shape(ui::CURSOR_HIDDEN);
    ctx.disk.temp_path = disk::make_temp_path(m.dos);
    return true;
}

void restore_system_state(Program& p) {
    platform::Machine& m = p.ctx.ui.machine;
    m.vectors.diskette_parameters = p.ctx.disk.saved_parameter_vector;
    m.vectors.critical_error = p.saved_critical_vector;
    (void)disk::reset_drive(m, 0);
    (void)disk::reset_drive(m, 1);
}

void show_title(Program& p) {
    auto& screen = p.ctx.ui.screen;
    screen.put_text(screen.ui_left() + 5, 0, 0x0E, TITLE_LINE);
}

// False when the program must end with EXIT_FATAL.
bool main_menu(Program& p) {
    auto& screen = p.ctx.ui.screen;
    for (;;) {
        screen.clear_screen();
        int index = ui::message_box(p.ctx.ui, screen.ui_left(), 0, p.main_menu);
        show_title(p);
        if (index < 0) return true;
        if (!run_operation(p.ctx, index, -1)) return false;
    }
}

// Runs the operation the command line names, or the main menu; false when
// the program must end with EXIT_FATAL.
bool dispatch(Program& p) {
    CommandLine line = parse_command_line(p.ctx.ui.machine.arguments);
    if (p.ctx.ui.machine.arguments.size() > 1 && !p.ctx.ui.machine.arguments[1].empty()) show_title(p);
    if (line.operation == MENU) return main_menu(p);
    return run_operation(p.ctx, line.operation, line.drive);
}

void exit_sequence(Program& p) {
    auto& screen = p.ctx.ui.screen;
    restore_system_state(p);
    screen.restore_rect(0, 0, screen.columns() - 1, screen.rows() - 1,
                        {p.saved_screen->data(), p.saved_screen->size()});
    screen.set_cursor(0, p.start_cursor_row);
    screen.console_print(TITLE_LINE);
    screen.set_cursor_shape(ui::CURSOR_FULL);
    screen.restore_cursor_shape();
}

}  // namespace

int run_program(platform::Machine& machine) {
    Program p(machine);
    p.ctx.ui.screen.screen_init();
    enum class End { NORMAL, NO_MEMORY, DECODE_ERROR };
    const End end = ui::with_restart_point([&](int) {
        if (!start_up(p)) return End::NO_MEMORY;
        return dispatch(p) ? End::NORMAL : End::DECODE_ERROR;
    });
    if (end == End::NO_MEMORY) {
        p.ctx.ui.screen.put_text_at_cursor(NO_MEMORY);
        return EXIT_FATAL;
    }
    if (end == End::DECODE_ERROR) {
        // The screen was cleared for the end; the vectors and drives go back.
        restore_system_state(p);
        return EXIT_FATAL;
    }
    exit_sequence(p);
    return EXIT_OK;
}

}  // namespace app
