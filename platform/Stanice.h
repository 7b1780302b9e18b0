// The computer the tool runs on, as the test records name the station.
#pragma once

#include <string>

// The computer's name; empty if the system does not tell it.
std::string Stanice_Jmeno();
