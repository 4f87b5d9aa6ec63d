#pragma once
// Runs a real binary in a detached tmux session and reads its screen.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

inline std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A directory of a test's own holding a copy of zeb, so that the ZEB.INI
// beside it (the default record) is the test's; removed with its contents.
class ZebDirectory {
public:
    explicit ZebDirectory(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::copy_file(std::filesystem::path(ZEB_BINARY_DIR) / "zeb", path_ / "zeb");
        std::string record(88, '\0');
        record.replace(42, 3, "*.*");
        record.replace(56, 2, "C:");
        std::ofstream(path_ / "ZEB.INI", std::ios::binary) << record;
    }
    ~ZebDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ZebDirectory(const ZebDirectory&) = delete;
    ZebDirectory& operator=(const ZebDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TmuxSession {
public:
    // command runs in directory; its exit code is printed as "EXIT=<code>".
    TmuxSession(const std::string& command, const std::string& directory, int columns = 80, int rows = 25)
        : socket_("zebtest" + std::to_string(::getpid()) + "_" + std::to_string(counter()++)) {
        std::string inner = "cd " + quote(directory) + " && " + command + "; echo EXIT=$?; sleep 60";
        run_command("tmux -u -f /dev/null -L " + socket_ + " new-session -d -x " + std::to_string(columns) +
                    " -y " + std::to_string(rows) + " -e LANG=C.UTF-8 " + quote(inner));
    }
    ~TmuxSession() { run_command("tmux -L " + socket_ + " kill-server 2>/dev/null"); }

    std::string screen() { return run_command("tmux -L " + socket_ + " capture-pane -p -t 0"); }
    std::string screen_with_colours() { return run_command("tmux -L " + socket_ + " capture-pane -p -e -t 0"); }
    void send_keys(const std::string& keys) { run_command("tmux -L " + socket_ + " send-keys -t 0 " + keys); }
    // A tmux format of the pane, e.g. "#{alternate_on}".
    std::string pane_format(const std::string& format) {
        std::string out = run_command("tmux -L " + socket_ + " display-message -p -t 0 " + quote(format));
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Polls the screen until it contains the text; false after the time-out.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A text to wait for and the keys to send once it is on the screen (a
    // send-keys argument list; empty: none).
    using Steps = std::vector<std::pair<std::string, std::string>>;
    // Each step in turn; the first text that did not come in time, or empty
    // when every one came.
    std::string follow(const Steps& steps) {
        for (const auto& [text, keys] : steps) {
            if (!wait_for(text)) return text;
            if (!keys.empty()) send_keys(keys);
        }
        return {};
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string socket_;
};

}  // namespace e2e
