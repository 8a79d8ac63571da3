/*
 * Answers translation requests from one table, looking each text up under a single context.
 */
#include "PlatformWords.h"

#include <QCoreApplication>

namespace tavro {

bool PlatformWords::loadTable() { return load(QStringLiteral(":/i18n/tavro_en.qm")); }

bool PlatformWords::install()
{
    // The static runs its lambda once, so a failure is kept too: later calls return false without
    // another try.
    static PlatformWords* words = [] {
        auto* w = new PlatformWords(QCoreApplication::instance());
        if (!w->loadTable() || !QCoreApplication::installTranslator(w)) {
            delete w;
            return static_cast<PlatformWords*>(nullptr);
        }
        return w;
    }();
    return words != nullptr;
}

QString PlatformWords::translate(const char* /*context*/, const char* sourceText, const char* disambiguation,
                                 int n) const
{
    // The table's entries stand under "Platform", so the caller's context would find nothing.
    return QTranslator::translate("Platform", sourceText, disambiguation, n);
}

} // namespace tavro
