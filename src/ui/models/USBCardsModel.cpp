/*
 * Exposes the USB cards' rows as list roles, most of them read from the texts nested in each row.
 * The phone's id comes from the row's key, and the action is turned into a word first.
 */
#include "USBCardsModel.h"

namespace tavro {
namespace {

QString actionName(USBCardTexts::Action a)
{
    switch (a) {
    case USBCardTexts::Action::progress:
        return QStringLiteral("progress");
    case USBCardTexts::Action::importButton:
        return QStringLiteral("import");
    case USBCardTexts::Action::none:
        // Leaves the switch for the shared return below, so a value outside the enum also reads as
        // "none".
        break;
    }
    return QStringLiteral("none");
}

// A field of the card's texts.
template <class T> std::function<QVariant(const USBCardRow&)> text(T USBCardTexts::*field)
{
    // The function captures the member pointer and not a row, so one accessor serves every row.
    // The field keeps its own type: value arrives as a double, title as a QString.
    return [field](const USBCardRow& r) { return QVariant::fromValue(r.texts.*field); };
}

} // namespace

USBCardsModel::USBCardsModel(QObject* parent) : KeyedListModel(parent) { showRows(rows_, roles(), TitleRole); }

const ListRoles<USBCardRow>& USBCardsModel::roles()
{
    static const ListRoles<USBCardRow> roles{
        {PhoneIDRole, "phoneID", &USBCardRow::key},
        {TitleRole, "title", text(&USBCardTexts::title)},
        {SubtitleRole, "subtitle", text(&USBCardTexts::subtitle)},
        {ActionRole, "action", [](const USBCardRow& r) -> QVariant { return actionName(r.texts.action); }},
        {ValueRole, "value", text(&USBCardTexts::value)},
        {TotalRole, "total", text(&USBCardTexts::total)},
        {CurrentRole, "current", text(&USBCardTexts::current)},
        {SpeedTextRole, "speedText", text(&USBCardTexts::speedText)},
        {ImportTitleRole, "importTitle", text(&USBCardTexts::importTitle)},
        {MessageRole, "message", text(&USBCardTexts::message)},
    };
    return roles;
}

} // namespace tavro
