#pragma once
// The I/O ERROR question of the track loops, and what each loop does with
// the answer: how the drive is brought back and which step comes next.
#include "ops/context.h"

namespace ops {

// The drive after an answer: recovered under the WAIT box (parameter
// table, media type and a reset), reset plainly, or left as it is.
enum class Recovery { WAIT_BOX, RESET, NONE };

// What the loop does next: the failed step again; stop; read the track
// sector by sector for what it holds; leave the track (or what was left to
// do of it); or go on as if the step had succeeded.
enum class Next { RETRY, STOP, SALVAGE, SKIP, GO_ON };

struct AnswerRule {
    Recovery recovery;
    Next next;
};

// One rule for each answer; esc also stands for no answer at all.
struct IoErrorPolicy {
    AnswerRule retry;
    AnswerRule abort;
    AnswerRule ignore;
    AnswerRule esc;
};

// Reading a source into the store: the track takes what can be read of it.
inline constexpr IoErrorPolicy READ_POLICY{{Recovery::WAIT_BOX, Next::RETRY},
                                           {Recovery::WAIT_BOX, Next::STOP},
                                           {Recovery::WAIT_BOX, Next::SALVAGE},
                                           {Recovery::NONE, Next::SALVAGE}};
// Comparing with the store: Ignore passes the track over uncompared.
inline constexpr IoErrorPolicy COMPARE_POLICY{{Recovery::WAIT_BOX, Next::RETRY},
                                              {Recovery::WAIT_BOX, Next::STOP},
                                              {Recovery::WAIT_BOX, Next::SKIP},
                                              {Recovery::NONE, Next::SALVAGE}};
// The steps of writing from the store and of formatting.
inline constexpr IoErrorPolicy WRITE_POLICY{{Recovery::WAIT_BOX, Next::RETRY},
                                            {Recovery::WAIT_BOX, Next::STOP},
                                            {Recovery::WAIT_BOX, Next::SKIP},
                                            {Recovery::NONE, Next::GO_ON}};
// Disk to file: every later track keeps its place in the file.
inline constexpr IoErrorPolicy SAVE_POLICY{{Recovery::WAIT_BOX, Next::RETRY},
                                           {Recovery::RESET, Next::STOP},
                                           {Recovery::RESET, Next::SALVAGE},
                                           {Recovery::NONE, Next::SALVAGE}};
// File to disk's write, and its verify, which retries after a plain reset.
inline constexpr IoErrorPolicy RESTORE_WRITE_POLICY{{Recovery::WAIT_BOX, Next::RETRY},
                                                    {Recovery::RESET, Next::STOP},
                                                    {Recovery::RESET, Next::GO_ON},
                                                    {Recovery::NONE, Next::GO_ON}};
inline constexpr IoErrorPolicy RESTORE_VERIFY_POLICY{{Recovery::RESET, Next::RETRY},
                                                     {Recovery::RESET, Next::STOP},
                                                     {Recovery::RESET, Next::GO_ON},
                                                     {Recovery::NONE, Next::GO_ON}};

// The box about status at (x, y); the drive recovered as the answer's rule
// says; what the loop does next.
[[nodiscard]] Next answer_io_error(Context& ctx, int x, int y, int drive, int status, const IoErrorPolicy& policy);

}  // namespace ops
