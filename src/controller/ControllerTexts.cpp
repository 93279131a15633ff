#include "controller/ControllerTexts.h"

namespace cantavo::controller {

std::string directionText(SourceLanguage source, TargetLanguage target) {
    const std::string to(displayName(target));
    // An automatic source needs its own text because captions then run in two directions. With a
    // target shown as "Japanese" the result is "Korean → Japanese, English → Korean"; a fixed
    // source gives a single pair.
    if (source == SourceLanguage::autoDetect) return "Korean \u2192 " + to + ", English \u2192 Korean";
    return std::string(displayName(source)) + " \u2192 " + to;
}

std::string captionNoticeText(TargetLanguage target) {
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a newly added language without a notice.
    switch (target) {
        case TargetLanguage::korean:
            // Adjacent literals are joined with nothing between them, so a space at a break has to
            // stand inside the quotes.
            return "\uC774 \uC790\uB9C9\uC740 AI\uAC00 \uC2E4\uC2DC\uAC04\uC73C\uB85C \uBC88\uC5ED\uD55C "
                   "\uAC83\uC73C\uB85C "
                   "\uC624\uC5ED\uC774 \uC788\uC744 \uC218 \uC788\uC2B5\uB2C8\uB2E4. \uBC88\uC5ED\uC740 "
                   "\uC608\uBC30\uB9C8\uB2E4 "
                   "\uBC30\uC6B0\uBA70 \uB098\uC544\uC9C0\uACE0 \uC788\uC2B5\uB2C8\uB2E4.";
        case TargetLanguage::english:
            return "These captions are translated live by AI and may contain mistakes. The translation is learning "
                   "and improving with every service.";
        case TargetLanguage::japanese:
            return "\u3053\u306E\u5B57\u5E55\u306FAI\u306B\u3088\u308B\u30EA\u30A2\u30EB\u30BF\u30A4\u30E0\u7FFB\u8A33"
                   "\u306E\u305F\u3081\u3001\u8AA4\u8A33\u3092\u542B\u3080\u5834\u5408\u304C\u3042\u308A\u307E\u3059"
                   "\u3002"
                   "\u7FFB\u8A33\u306F\u793C\u62DD\u3054\u3068\u306B\u5B66\u3073\u3001\u6539\u5584\u3092\u7D9A\u3051"
                   "\u3066"
                   "\u3044\u307E\u3059\u3002";
        case TargetLanguage::chinese:
            return "\u672C\u5B57\u5E55\u7531AI\u5B9E\u65F6\u7FFB\u8BD1\uFF0C\u53EF\u80FD\u5B58\u5728\u8BEF\u8BD1\u3002"
                   "\u7FFB\u8BD1\u5728\u6BCF\u6B21\u805A\u4F1A\u4E2D\u4E0D\u65AD\u5B66\u4E60\u548C\u6539\u8FDB\u3002";
        case TargetLanguage::spanish:
            return "Estos subt\u00EDtulos son traducidos en vivo por IA y pueden contener errores. La traducci\u00F3n "
                   "aprende y mejora en cada servicio.";
        case TargetLanguage::portuguese:
            return "Estas legendas s\u00E3o traduzidas ao vivo por IA e podem conter erros. A tradu\u00E7\u00E3o "
                   "aprende e melhora a cada culto.";
    }
    // Reached when the value matches no case above; the notice is then empty.
    return {};
}

}  // namespace cantavo::controller
