#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The languages bomcut-cli speaks: its texts are written in English, and the Russian catalog
// (po/ru.po, compiled into the program) gives them in the window's words.
enum class Language { english, russian };

// The language that the environment asks for, read as gettext reads it and without asking
// setlocale, which fails where the locale is not generated: LANGUAGE (a list, the first
// language we speak wins) unless the locale is C or POSIX, and the locale is the first set of
// LC_ALL, LC_MESSAGES and LANG. Null stands for a variable that is not set.
Language languageOfEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                               const char* lang);
// The user's language: on Linux from the environment, on Windows the user's UI language.
Language userLanguage();
// Set once at start, before any other thread runs; English until then.
void setLanguage(Language language);
Language currentLanguage();

// Marks a text of ours for the catalog where it is not translated at once.
#define N_(english) english

// One of our texts in the current language.
std::string tr(const char* english);
// One of our texts with %s places, filled with the values in turn; a translation may take them
// in another order (%2$s).
std::string trf(const char* english, std::initializer_list<std::string> values);
// A text made elsewhere (a reason from the engine, the system's own words) in the current
// language, as far as the catalog knows it: a text the catalog has with %s places is matched
// and its values translated in turn; whatever it does not know (a path, a number, a reason
// of the system's it lacks) stays as it is.
std::string translated(const std::string& english);

// The Russian catalog's entries, English first, in its order; for the tests.
const std::vector<std::pair<std::string, std::string>>& russianCatalog();

}  // namespace cli
