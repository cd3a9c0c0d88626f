// Any bytes as a theme file: reading raises EJSONError or EThemeError, or succeeds; a theme read
// is written and read back to the same text.
#include "Editor/ThemeStyle.h"
#include "Platform/uJson.h"
#include "Services/uGUIThemes.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // libFuzzer's own main makes no application; colours need one for the palette.
    static int argc = 1;
    static char name[] = "fuzz_theme";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TIDETheme theme;
    try {
        theme.ReadJson(TJSONValue::Parse(input, TJSONMode::jmLenient));
    } catch (const EJSONError&) {
        return 0;
    } catch (const EThemeError&) {
        return 0;
    }
    if (theme.StyleCount() > TIDETheme::MaxStyles + 64)
        std::abort();
    const QByteArray text = theme.ToJson().ToJSON();
    TIDETheme back;
    back.ReadJson(TJSONValue::Parse(text, TJSONMode::jmStrict));
    if (back.StyleCount() != theme.StyleCount() || back.ToJson().ToJSON() != text)
        std::abort();
    return 0;
}
