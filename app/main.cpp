// zeb on the Linux host.
#include "app/program.h"
#include "platform/host/launcher.h"

// Returns launch's result as the exit status; the lambda passes the Machine to run_program.
int main(int argc, char** argv) {
    return platform::host::launch(argc, argv, {"zeb", "ZEB.EXE", "0.1", {}},
                                  [](platform::Machine& machine) { return app::run_program(machine); });
}
