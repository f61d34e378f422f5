// Run under a Russian locale (see tests/CMakeLists.txt), as on a Russian Windows.
#include "platform/win32_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::SystemMessageLanguage;

// An empty text must fail here, since all_of is true for an empty range. Control characters fail
// too, so a line break left at the end of a message is caught.
bool isPlainEnglish(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7f;
  });
}

// Switches the language for one scope. The destructor sets it to user, not to what it was before,
// so an inner scope would end an outer one early.
struct EnglishMessages {
  EnglishMessages() { platform::setSystemMessageLanguage(SystemMessageLanguage::english); }
  ~EnglishMessages() { platform::setSystemMessageLanguage(SystemMessageLanguage::user); }
};

bool russianSystem() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN; }

TEST(SystemMessage, TheWindowKeepsTheSystemsLanguage) {
  if (!russianSystem()) GTEST_SKIP() << "not run under a Russian locale";
  const std::string reason = platform::systemMessage(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(isPlainEnglish(reason)) << reason;
}

// The reasons that files meet, each in English, however the system speaks; and only the
// language changes, not what is said.
TEST(SystemMessage, EnglishWhenAskedFor) {
  const DWORD codes[] = {ERROR_FILE_NOT_FOUND,    ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                         ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_DISK_FULL,
                         ERROR_INVALID_NAME,      ERROR_DIRECTORY,      ERROR_NOT_READY};
  for (const DWORD code : codes) {
    const std::string native = platform::systemMessage(code);
    std::string english;
    {
      EnglishMessages scope;
      english = platform::systemMessage(code);
    }
    EXPECT_TRUE(isPlainEnglish(english)) << code << ": " << english;
    EXPECT_NE(english.back(), '.') << code << ": " << english;
    // Elsewhere the user's own language may be English, and the two texts would then rightly be
    // equal.
    if (russianSystem()) {
      EXPECT_NE(english, native) << code;
    }
    // The inner block has ended by now, so the guard's destructor has run.
    EXPECT_EQ(platform::systemMessage(code), native) << code << ": the user's language is back";
  }
}

TEST(SystemMessage, ACodeWithoutAMessageNamesItsNumber) {
  EnglishMessages scope;
  // The number is printed in decimal: 0x20000000 + 0xBEEF = 536870912 + 48879. Bit 29 is set,
  // which Windows reserves for application codes, so no system message exists for it.
  EXPECT_EQ(platform::systemMessage(0x2000BEEF), "error 536919791");
}

}  // namespace
