/*
 * Asks the user about a failed disk step, brings the drive back as the policy's rule for the
 * answer says, and returns that rule's next step to the calling loop.
 */
#include "ops/io_error.h"

#include "disk/disk_services.h"
#include "ui/dialogs.h"

namespace ops {

Next answer_io_error(Context& ctx, int x, int y, int drive, int status, const IoErrorPolicy& policy) {
    const int answer = ui::ask_io_error(ctx.ui, x, y, status);
    // Answers 0, 1 and 2 are retry, abort and ignore; any other value takes the esc rule.
    const AnswerRule& rule = answer == 0   ? policy.retry
                             : answer == 1 ? policy.abort
                             : answer == 2 ? policy.ignore
                                           : policy.esc;
    switch (rule.recovery) {
    case Recovery::WAIT_BOX: disk::recover_drive(ctx.ui, ctx.disk, drive); break;
    case Recovery::RESET: (void)disk::reset_drive(ctx.ui.machine, drive); break;
    case Recovery::NONE: break;
    }
    return rule.next;
}

}  // namespace ops
