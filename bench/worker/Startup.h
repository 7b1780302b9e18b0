// The window's start-up: each start in a fresh process, so that none finds another's caches warm.
#pragma once

#include <string>

namespace merit
{

// One start in this process (the program run with --startup-once): prints milliseconds to
// FormCreate's return (the first search in the status line), to the status line's first paint
// after show(), and the status line's text.
int StartJednou(int argc, char** argv);

// Starts `program` with --startup-once `pocet` times and prints the table of its figures.
void Starty(const std::string& program, int pocet);

} // namespace merit
