/*
 * Adapts the USB importer to the cards' narrower interface, relaying its signal and both commands.
 * It keeps only a reference, so the importer must outlive its use here.
 */
#include "USBImporterSource.h"

#include "import/USBImporter.h"

namespace tavro {

USBImporterSource::USBImporterSource(USBImporter& importer, QObject* parent)
    : USBImportSource(parent), importer_(importer)
{
    connect(&importer_, &USBImporter::phonesChanged, this, &USBImportSource::phonesChanged);
}

std::vector<USBPhoneState> USBImporterSource::phones() const
{
    std::vector<USBPhoneState> out;
    // Fields are matched by position and must follow USBPhoneState's declaration order; swapping
    // two of one type would still compile.
    for (const auto& p : importer_.phones())
        out.push_back(USBPhoneState{p.id, p.name, p.ready, p.total, p.newCount, p.newBytes, p.importing, p.done,
                                    p.imported, p.runCount, p.bytesPerSecond, p.current, p.message});
    return out;
}

void USBImporterSource::startImport(const std::string& phoneID) { importer_.startImport(phoneID); }
void USBImporterSource::stopImport(const std::string& phoneID) { importer_.stopImport(phoneID); }

} // namespace tavro
