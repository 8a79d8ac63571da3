#pragma once
// The USB importer as the USB cards see it.

#include "USBImportCardModel.h"

namespace tavro {

class USBImporter;

class USBImporterSource : public USBImportSource {
    Q_OBJECT
public:
    explicit USBImporterSource(USBImporter& importer, QObject* parent = nullptr);

    std::vector<USBPhoneState> phones() const override;
    void startImport(const std::string& phoneID) override;
    void stopImport(const std::string& phoneID) override;

private:
    USBImporter& importer_;
};

} // namespace tavro
