// A file layer under SQLite for the tests: it passes everything to the system's own layer and,
// once armed, turns the n-th write into a fault: the process is killed right there (as by a power
// switch on the program, not on the machine) or the write fails as on a full disk. Installed as
// SQLite's default, so the history library uses it without knowing.
#pragma once

namespace faultvfs
{

enum class Fault
{
    Kill,
    DiskFull,
};

void install();
void uninstall();

// The `nth` write from now (counting from 1) on any file does `fault` instead; later writes pass.
void arm(int nth, Fault fault);
void disarm();

// Writes seen since the last arm.
int writesSinceArmed();

} // namespace faultvfs
