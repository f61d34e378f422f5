#include "services/about_text.h"

#include "about_values.h"

namespace services {

std::wstring aboutText() {
  // The labels of the last six lines are right-aligned in 28 characters, so that a
  // fixed-pitch font shows the colons one above the other.
  const wchar_t* const lines[] = {
      L"Программа предназначена для удаления сигнатуры файлов в UTF8",
      L"Программа может содержать ОШИБКИ. Её работоспособность не является гарантированной!",
      L"Программа может ИСПОРТИТЬ ваши данные, и Вы понимаете, что идёте на риск, используя её.",
      L"Программа удаляет первые три байта (EF BB BF) из файла.",
      L"Программа в изначальном виде НЕ СОДЕРЖИТ вредоносного или шпионского кода.",
      L"Программа является БЕСПЛАТНОЙ и не преследует коммерческих целей.",
      L"",
      L"  Текущая версия программы: " BOMCUT_ABOUT_VERSION,
      L"               Дата сборки: " BOMCUT_ABOUT_DATE,
      L"                     Автор: " BOMCUT_ABOUT_AUTHOR,
      L"               Сайт автора: " BOMCUT_ABOUT_SITE,
      L"             Адрес проекта: " BOMCUT_ABOUT_PROJECT,
      L"      Форма обратной связи: " BOMCUT_ABOUT_FEEDBACK,
  };
  std::wstring text;
  for (const wchar_t* line : lines) {
    text += line;
    text += L"\r\n";
  }
  return text;
}

}  // namespace services
