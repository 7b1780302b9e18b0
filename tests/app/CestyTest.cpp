// Folder names with Czech letters between the window's texts and the files written there.
#include "app/Cesty.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace
{

TEST(Cesty, CzechLettersSurviveBothWays)
{
    QTemporaryDir koren;
    ASSERT_TRUE(koren.isValid());
    const QString slozka = koren.path() + QStringLiteral("/Protokoly – zkouška Žluťoučký kůň");
    ASSERT_TRUE(QDir().mkpath(slozka));

    const std::filesystem::path cesta = Cesta_ZTextu(slozka);
    EXPECT_TRUE(std::filesystem::is_directory(cesta));
    EXPECT_EQ(Cesta_Text(cesta), slozka);

    // A file the standard library writes there is the one the window finds under its name.
    std::ofstream(cesta / "protokol.html") << "x";
    EXPECT_TRUE(QFileInfo::exists(slozka + QStringLiteral("/protokol.html")));
    EXPECT_EQ(QDir(slozka).entryList(QDir::Files), QStringList{QStringLiteral("protokol.html")});
}

} // namespace
