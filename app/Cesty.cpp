/*
 * Converts file names between Qt text and paths; both directions must use the same encoding on
 * each platform.
 */
#include "app/Cesty.h"

std::filesystem::path Cesta_ZTextu(const QString& text)
{
#if defined(_WIN32)
    return {text.toStdWString()};
#else
    return {text.toStdString()};
#endif
}

QString Cesta_Text(const std::filesystem::path& cesta)
{
#if defined(_WIN32)
    return QString::fromStdWString(cesta.wstring());
#else
    return QString::fromStdString(cesta.string());
#endif
}
