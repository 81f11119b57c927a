#pragma once
// Live HLS in the forms other packagers make (tests/fixtures/forms/forms.py), for C++ tests: its
// media is made on first use and kept in the build tree, and the server is stopped by pid when the
// object goes (and ends by itself with the test process).
#include "support/Files.h"
#include "support/LoopbackHttp.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::testing {

class FormsServer {
public:
    // `options` shape the stream (see forms.py --help); its log and output go to `dir`. Waits up
    // to `deadline` (making the media takes a while on a loaded machine); port() is 0 when it never
    // listened, and output() says why.
    FormsServer(const std::string& dir, const std::vector<std::string>& options,
        std::chrono::seconds deadline = std::chrono::seconds(240))
        : dir_(dir)
    {
        const char* build = std::getenv("ORVANE_BUILD_DIR");
        const std::string cache = build ? std::string(build) + "/test-media/forms" : dir_ + "/media";
        std::vector<std::string> args { "/usr/bin/python3",
            std::string(ORVANE_TEST_SUPPORT_DIR) + "/../fixtures/forms/forms.py", "--cache", cache, "--log",
            dir_ + "/forms.log", "--ready-file", dir_ + "/ready", "--exit-with-parent" };
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = dir_ + "/forms.out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (pid_ > 0 && !readPorts()) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > end) {
                stop();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~FormsServer() { stop(); }
    FormsServer(const FormsServer&) = delete;
    FormsServer& operator=(const FormsServer&) = delete;

    int port() const { return port_; }
    std::string streamBaseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hls/"; }
    std::string output() const { return read(dir_ + "/forms.out"); }
    // The request log, one JSON object a line.
    std::string log() const { return read(dir_ + "/forms.log"); }
    // Every stream request answered `status` for `seconds`.
    bool fail(int status, int seconds) const
    {
        return loopbackGet(
                   port_, "/control?mode=status&code=" + std::to_string(status) + "&seconds=" + std::to_string(seconds))
                   .find(" 200 ")
            != std::string::npos;
    }

private:
    static std::string read(const std::string& path) { return readFile(path); }
    bool readPorts()
    {
        std::istringstream in(read(dir_ + "/ready"));
        in >> port_;
        return port_ > 0;
    }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace orvane::testing
