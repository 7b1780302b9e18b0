// Exit codes of the program and the failure that ends a command with one of them.
#pragma once

#include <stdexcept>
#include <string>

namespace cli
{

// The program's documented exit codes.
inline constexpr int kExitSuccess = 0;       // done; for a test: PASS
inline constexpr int kExitFail = 1;          // a test ended in FAIL
inline constexpr int kExitUsage = 2;         // bad arguments, invalid plan, unusable output file
inline constexpr int kExitNoModule = 3;      // no D2XX library, or no (matching) module
inline constexpr int kExitCommunication = 4; // the module stopped answering; a test in ERROR
inline constexpr int kExitNotJudged = 5;     // a test that judged nothing (NOT_JUDGED)

// Thrown inside the command line only, caught where a command ends: its text is printed and its
// code becomes the exit code.
class Failure : public std::runtime_error
{
public:
    Failure(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode)
    {
    }
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

} // namespace cli
