#pragma once
// Standard error of the test process, caught in a file for as long as the object lives and
// readable while it lives, so a test can wait for a line to appear.
#include <cstdio>
#include <string>
#include <unistd.h>

namespace orvane::testing {

class StderrCapture {
public:
    StderrCapture()
        : file_(std::tmpfile())
        , saved_(::dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        if (file_)
            ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        restore();
        if (file_)
            std::fclose(file_);
    }
    // Standard error goes back where it went before; what was caught stays readable.
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const
    {
        std::fflush(stderr);
        std::string text;
        char buffer[4096];
        off_t offset = 0;
        ssize_t n = 0;
        while (file_ && (n = ::pread(::fileno(file_), buffer, sizeof buffer, offset)) > 0) {
            text.append(buffer, std::size_t(n));
            offset += n;
        }
        return text;
    }

private:
    std::FILE* file_;
    int saved_;
};

} // namespace orvane::testing
