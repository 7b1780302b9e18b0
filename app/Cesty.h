// File names between the window's texts and the standard library's paths. A folder the user
// picks may carry Czech letters: on Windows the path is built from the UTF-16 text itself, as
// the system names files, and elsewhere from its UTF-8, so that no letter is lost on the way.
#pragma once

#include <QString>

#include <filesystem>

std::filesystem::path Cesta_ZTextu(const QString& text);
QString Cesta_Text(const std::filesystem::path& cesta);
