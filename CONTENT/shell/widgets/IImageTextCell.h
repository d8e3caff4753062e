#pragma once
// The data cell of the file and content outlines: a small image in a fixed 19-point slot at the left
// and the item's name beside it, shortened in the middle. Flag bits mark main items (bold name, 1),
// hidden items (red image slot, 2) and items shown in grey (4); other bits are kept and not drawn.
// The outline's controller sets image and flags row by row before drawing (or the model gives them:
// the decoration role and FlagsRole). Main thread only.
#include <QIcon>
#include <QStyledItemDelegate>

#include <functional>

class IImageTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int FlagsRole = Qt::UserRole + 0x1C;
    static constexpr int kSlotWidth = 19;
    enum : quint64 { kMain = 1, kHidden = 2, kGrey = 4 };

    explicit IImageTextCell(QObject* parent = nullptr);

    // Without FlagsRole from the model: top-level rows are main items (bold), and rows whose name
    // begins with "." are hidden items (red mark).
    void setTopLevelItemsMain(bool on) { m_topLevelMain = on; }
    void setDotItemsHidden(bool on) { m_dotHidden = on; }

    using Configurator = std::function<void(IImageTextCell* cell, const QModelIndex& index)>;
    void setWillDisplayCell(Configurator configure) { m_configure = std::move(configure); }

    void setImage(const QIcon& image) { _image = image; }
    QIcon image() const { return _image; }
    void setFlagOn(quint64 bits) { _flags |= bits; }
    void setFlagOff(quint64 bits) { _flags &= ~bits; }
    quint64 flags() const { return _flags; }
    void setMain(bool on) { on ? setFlagOn(kMain) : setFlagOff(kMain); }
    void setHidden(bool on) { on ? setFlagOn(kHidden) : setFlagOff(kHidden); }
    void setStringValue(const QString& text) { m_text = text; }
    void setEnabled(bool on) { m_enabled = on; }
    void setDrawsBackground(bool on, const QColor& colour = QColor())
    {
        m_drawsBackground = on;
        m_background = colour;
    }

    // The width the image and its gap take left of the name: image width + 3, or 3 without an image.
    int imageIndent() const;
    // Draws the configured cell; `focused` when the outline is its window's focus.
    void drawWithFrame(QPainter* painter, const QRect& frame, bool highlighted, bool focused,
                       const QPalette& palette) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void configure(const QModelIndex& index) const;

    QIcon _image;
    quint64 _flags = 0;
    QString m_text;
    bool m_enabled = true;
    bool m_drawsBackground = false;
    QColor m_background;
    // The model's text colour of the row (a controller's mark, such as a partly included item).
    QColor m_textColour;
    bool m_topLevelMain = false;
    bool m_dotHidden = false;
    Configurator m_configure;
};
