#pragma once
// The demo broadcaster for C++ tests, started through tests/support/broadcaster.py (which picks a
// free port and waits until it listens), and stopped by pid when the object goes.
#include "support/Files.h"
#include "support/LoopbackHttp.h"

#include <nlohmann/json.hpp>

#include <chrono>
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

class DemoBroadcaster {
public:
    // Its log and output go to `dir`. Waits up to `deadline` (its first run on a machine makes
    // the audio); port() is 0 when it never listened, and output() says why. `options` go to the
    // broadcaster (see tests/fixtures/broadcaster/broadcaster.py --help).
    explicit DemoBroadcaster(const std::string& dir, std::chrono::seconds deadline = std::chrono::seconds(240),
        const std::vector<std::string>& options = {})
        : dir_(dir)
    {
        std::vector<std::string> args { "/usr/bin/python3", std::string(ORVANE_TEST_SUPPORT_DIR) + "/broadcaster.py",
            "--dir", dir_, "--ready-file", dir_ + "/ready", "--deadline", std::to_string(deadline.count()) };
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string launcherOut = dir_ + "/launcher.out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, launcherOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The launcher gives up by itself at the deadline; it ends or says it is ready.
        while (pid_ > 0 && !readPort()) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~DemoBroadcaster()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    DemoBroadcaster(const DemoBroadcaster&) = delete;
    DemoBroadcaster& operator=(const DemoBroadcaster&) = delete;

    int port() const { return port_; }
    std::string streamBaseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hls/"; }
    std::string masterURL(const std::string& id) const { return streamBaseURL() + id + ".m3u8"; }
    // The rewindable playlist, on the host name that marks it.
    std::string dvrURL(const std::string& id) const
    {
        return "http://localhost:" + std::to_string(port_) + "/dvr/" + id + "/main.m3u8";
    }
    std::string output() const { return read(dir_ + "/launcher.out") + read(dir_ + "/broadcaster.out"); }

    // Every request served so far, oldest first: one JSON object each, read with textField() and numberField().
    std::vector<nlohmann::json> requests() const
    {
        std::vector<nlohmann::json> out;
        std::istringstream log(read(dir_ + "/broadcaster.log"));
        for (std::string line; std::getline(log, line);) {
            nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
            if (request.is_object() && request.contains("path"))
                out.push_back(std::move(request));
        }
        return out;
    }

    // One GET of /control with `query`, over a plain socket so the test adds no client threads.
    bool control(const std::string& query) const { return get("/control?" + query).find(" 200 ") != std::string::npos; }

    // The whole answer (status line, headers, body) to one GET of `path`; empty when none came.
    std::string get(const std::string& path) const { return loopbackGet(port_, path); }

private:
    static std::string read(const std::string& path) { return readFile(path); }
    bool readPort()
    {
        std::istringstream in(read(dir_ + "/ready"));
        in >> port_;
        return port_ > 0;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A field of a logged request: its text ("" when it is missing or not text), or its number (0
// when it is missing or not a number).
inline std::string textField(const nlohmann::json& request, const char* name)
{
    const auto found = request.find(name);
    return found != request.end() && found->is_string() ? found->get<std::string>() : std::string();
}
inline double numberField(const nlohmann::json& request, const char* name)
{
    const auto found = request.find(name);
    return found != request.end() && found->is_number() ? found->get<double>() : 0.0;
}

} // namespace orvane::testing
