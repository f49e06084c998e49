// Small helpers shared by the test programs: a private working directory per
// test, whole-file reading and writing, and running a command.
#ifndef ZELK_TEST_SUPPORT_H
#define ZELK_TEST_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

namespace zelktest {

// Creates a fresh temporary directory and makes it the current directory for
// the lifetime of the object, so that files with fixed names ("ctrl",
// "howfar.txt", "register.txt", ...) never meet those of another test.
class TempDir {
public:
    TempDir() : old_(std::filesystem::current_path()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path old_;
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Sets ZELK_THREADS for its lifetime and puts back what was there before.
class ThreadsVariable {
public:
    explicit ThreadsVariable(const char* value) {
        if (const char* old = std::getenv("ZELK_THREADS")) old_ = old;
        if (value != nullptr) ::setenv("ZELK_THREADS", value, 1);
        else ::unsetenv("ZELK_THREADS");
    }
    ~ThreadsVariable() {
        if (old_) ::setenv("ZELK_THREADS", old_->c_str(), 1);
        else ::unsetenv("ZELK_THREADS");
    }
    ThreadsVariable(const ThreadsVariable&) = delete;
    ThreadsVariable& operator=(const ThreadsVariable&) = delete;

private:
    std::optional<std::string> old_;
};

struct CommandResult {
    int exitCode;
    std::string out; // standard output
};

// Runs a shell command line; standard output is captured, standard error is
// left alone unless the command line redirects it.
inline CommandResult runCommand(const std::string& commandLine) {
    CommandResult r{-1, {}};
    FILE* p = ::popen(commandLine.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

#ifdef ZELK_RUN_PREFIX
// Whether the programs the tests start run through an emulator (a cross
// build): its own threads and system calls then mix with the program's in a
// trace.
inline bool programsRunUnderEmulator() {
    return std::string(ZELK_RUN_PREFIX).find_first_not_of(' ') != std::string::npos;
}
#endif

} // namespace zelktest

#endif // ZELK_TEST_SUPPORT_H
