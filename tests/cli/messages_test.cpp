#include "cli/messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using cli::Language;

TEST(MessagesTest, TheLanguageIsReadFromTheEnvironmentAsGettextReadsIt) {
  const struct {
    const char *language, *lcAll, *lcMessages, *lang;
    Language expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, Language::english},
      {nullptr, nullptr, nullptr, "ru_RU.UTF-8", Language::russian},
      {nullptr, nullptr, nullptr, "ru", Language::russian},
      {nullptr, nullptr, nullptr, "ru_UA.KOI8-U", Language::russian},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", Language::english},
      {nullptr, nullptr, nullptr, "C.UTF-8", Language::english},
      // LC_ALL over LC_MESSAGES over LANG; an empty one is not set.
      {nullptr, "C", nullptr, "ru_RU.UTF-8", Language::english},
      {nullptr, "", nullptr, "ru_RU.UTF-8", Language::russian},
      {nullptr, nullptr, "ru_RU.UTF-8", "en_US.UTF-8", Language::russian},
      {nullptr, "en_US.UTF-8", "ru_RU.UTF-8", nullptr, Language::english},
      // LANGUAGE is a list, the first language we speak wins; in the C locale it is passed over.
      {"ru", nullptr, nullptr, "en_US.UTF-8", Language::russian},
      {"de:ru_RU:en", nullptr, nullptr, "en_US.UTF-8", Language::russian},
      {"en:ru", nullptr, nullptr, "ru_RU.UTF-8", Language::english},
      {"de:fr", nullptr, nullptr, "ru_RU.UTF-8", Language::russian},
      {"ru", nullptr, nullptr, nullptr, Language::english},
      {"ru", "POSIX", nullptr, nullptr, Language::english},
      // As glibc's gettext has it: C.UTF-8 is not the C locale.
      {"ru", nullptr, nullptr, "C.UTF-8", Language::russian},
      {"", nullptr, nullptr, "ru_RU.UTF-8", Language::russian},
  };
  for (const auto& c : cases) {
    const auto shown = [](const char* value) { return value ? std::string(value) : "(unset)"; };
    EXPECT_EQ(cli::languageOfEnvironment(c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
        << "LANGUAGE=" << shown(c.language) << " LC_ALL=" << shown(c.lcAll)
        << " LC_MESSAGES=" << shown(c.lcMessages) << " LANG=" << shown(c.lang);
  }
}

class RussianMessagesTest : public testing::Test {
 protected:
  void SetUp() override { cli::setLanguage(Language::russian); }
  void TearDown() override { cli::setLanguage(Language::english); }
};

TEST_F(RussianMessagesTest, ATextMadeElsewhereIsTranslatedWithItsParts) {
  const struct {
    std::string english, russian;
  } cases[] = {
      {"no such file or folder", "путь не найден"},
      // The system's words inside one of ours.
      {"folder cannot be read: Permission denied", "папка недоступна: Отказано в доступе"},
      {"cannot be read past byte 65536: Input/output error",
       "не удалось прочитать дальше байта 65536: Ошибка ввода/вывода"},
      // A path is kept as it is, ", " and all.
      {"cannot make a temporary file in /tmp/a, b: No space left on device",
       "не удалось создать временный файл в /tmp/a, b: На устройстве не осталось свободного места"},
      // Where the bytes are, clause by clause, inside two texts of ours.
      {"the repair failed (Input/output error): bytes 0 to 9 hold what was at 12 on, and the 3 "
       "bytes after them are left over",
       "восстановление не удалось (Ошибка ввода/вывода): байты 0-9 содержат то, что было начиная "
       "с 12, а 3 байтов после них лишние"},
      {"No space left on device; putting the file back failed too (short write): bytes 0 to 4 "
       "are as they were, bytes 5 to 9 are a mix of the old and the moved, and from byte 10 on "
       "it holds what was at byte 7 on",
       "На устройстве не осталось свободного места; вернуть файл как был тоже не удалось "
       "(неполная запись): байты 0-4 как были, байты 5-9 - смесь старых и перенесённых, а "
       "начиная с байта 10 в нём то, что было начиная с байта 7"},
      // What the catalog does not know stays whole, a known clause beside it too.
      {"an unknown reason", "an unknown reason"},
      {"bytes 0 to 4 are as they were, and something new",
       "bytes 0 to 4 are as they were, and something new"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::translated(c.english), c.russian) << c.english;
}

TEST_F(RussianMessagesTest, OurTextsTakeTheirValues) {
  EXPECT_EQ(cli::trf("%s file changed", {"1"}), "Обработано 1 файла(ов)");
  EXPECT_EQ(cli::trf("option %s needs a value", {"-m"}), "параметру -m нужно значение");
  EXPECT_EQ(cli::tr("a text of no catalog"), "a text of no catalog");
  cli::setLanguage(Language::english);
  EXPECT_EQ(cli::translated("folder cannot be read: Permission denied"),
            "folder cannot be read: Permission denied");
  EXPECT_EQ(cli::trf("option %s needs a value", {"-m"}), "option -m needs a value");
}

#ifndef _WIN32
// The C library's reasons are English, whatever the locale: bomcut-cli never sets one. Those
// that files meet have their Russian, so that a Russian line does not end in English.
TEST_F(RussianMessagesTest, TheSystemsReasonsForFilesAreTranslated) {
  for (const int error :
       {ENOENT, EACCES,  EPERM,  EISDIR,     ENOTDIR, ENOSPC, EDQUOT, EROFS,    ELOOP, ENAMETOOLONG,
        EBUSY,  ETXTBSY, EIO,    EEXIST,     EMFILE,  ENFILE, ENOMEM, EINVAL,   EBADF, EAGAIN,
        EPIPE,  EFBIG,   ESTALE, EOPNOTSUPP, EINTR,   EXDEV,  ENXIO,  EOVERFLOW}) {
    const std::string english = std::strerror(error);
    EXPECT_NE(cli::translated(english), english) << english;
  }
}
#endif

}  // namespace
