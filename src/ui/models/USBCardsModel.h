#pragma once
// The cards of the phones attached by USB, one per phone in the importer's
// order, with what each shows (USBCardTexts). The bridge hands in the rows;
// a card's buttons act on its phone by phoneID.

#include "KeyedListModel.h"
#include "ui/panel/USBImportCardModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

struct USBCardRow {
    QString key; // the phone's id
    USBCardTexts texts;
    bool operator==(const USBCardRow&) const = default;
};

class USBCardsModel : public tavro::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The bridge's usbCards")
public:
    enum Role {
        PhoneIDRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        ActionRole, // "progress", "import" or "none"
        ValueRole,
        TotalRole,
        CurrentRole,
        SpeedTextRole,
        ImportTitleRole,
        MessageRole,
    };

    explicit USBCardsModel(QObject* parent = nullptr);

    const std::vector<USBCardRow>& rows() const { return rows_; }
    void setRows(std::vector<USBCardRow> rows) { applyRows(rows_, std::move(rows)); }

private:
    static const ListRoles<USBCardRow>& roles();
    std::vector<USBCardRow> rows_;
};

} // namespace tavro
