#pragma once
// The English words of this desktop where a text names a program of another
// one ("Show in Finder" reads "Show in Files"). The table is
// translations/tavro_en.ts, compiled into the binary; its entries hold for
// every view, so it answers a key whatever context asks for it.

#include <QString>
#include <QTranslator>

namespace tavro {

class PlatformWords : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    // Loads the table from the binary's resources; false when it is missing.
    bool loadTable();
    // A PlatformWords of the application's, installed once.
    static bool install();

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

} // namespace tavro
