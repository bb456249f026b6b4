#pragma once
// Under Wine, Qt's DirectWrite font engine leaves the text of every QLineEdit undrawn (labels,
// lists and buttons draw), so the Windows program asks for Qt's FreeType engine there. A real
// Windows keeps Qt's default engine. Called before the application object exists; a platform
// chosen by QT_QPA_PLATFORM or -platform is left as it is.
namespace app {
bool runningUnderWine();
void useFreeTypeFontsUnderWine();
}  // namespace app
