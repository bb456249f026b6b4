#pragma once
// Under Wine, with some of the fonts Wine puts in place of Windows' UI fonts (DejaVu Math TeX Gyre
// for Tahoma, as fontconfig picks it on Debian), Qt's DirectWrite engine draws no text in any
// QLineEdit, though labels, lists and buttons draw. Qt's FreeType engine draws it with any font,
// so the Windows program asks for that under Wine; a real Windows keeps Qt's default engine.
// Called before the application object exists; a platform chosen by -platform is left as it is
// (Wine does not pass QT_QPA_PLATFORM to Windows programs, but a Windows-side one is kept too).
namespace app {
bool runningUnderWine();
void useFreeTypeFontsUnderWine();
}  // namespace app
