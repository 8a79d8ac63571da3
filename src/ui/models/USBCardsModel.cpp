#include "USBCardsModel.h"

namespace tavro {
namespace {

QString actionName(USBCardTexts::Action a)
{
    switch (a) {
    case USBCardTexts::Action::progress: return QStringLiteral("progress");
    case USBCardTexts::Action::importButton: return QStringLiteral("import");
    case USBCardTexts::Action::none: break;
    }
    return QStringLiteral("none");
}

} // namespace

QVariant USBCardsModel::data(const QModelIndex& index, int role) const
{
    const USBCardRow* r = rowAt(rows_, index);
    if (!r)
        return {};
    const USBCardTexts& t = r->texts;
    switch (role) {
    case PhoneIDRole: return r->key;
    case Qt::DisplayRole:
    case TitleRole: return t.title;
    case SubtitleRole: return t.subtitle;
    case ActionRole: return actionName(t.action);
    case ValueRole: return t.value;
    case TotalRole: return t.total;
    case CurrentRole: return t.current;
    case SpeedTextRole: return t.speedText;
    case ImportTitleRole: return t.importTitle;
    case MessageRole: return t.message;
    default: return {};
    }
}

QHash<int, QByteArray> USBCardsModel::roleNames() const
{
    return {{PhoneIDRole, "phoneID"},         {TitleRole, "title"},     {SubtitleRole, "subtitle"},
            {ActionRole, "action"},           {ValueRole, "value"},     {TotalRole, "total"},
            {CurrentRole, "current"},         {SpeedTextRole, "speedText"},
            {ImportTitleRole, "importTitle"}, {MessageRole, "message"}};
}

} // namespace tavro
