#pragma once
// A template button: a picture that acts as a button on a click and, when dragged, carries its
// template ("QV_CONTENT") onto a content outline, which reads the template from the button itself
// (description, smallImage). While pressed it shows the picture darkened. Main thread only.
#include <QIcon>
#include <QLabel>
#include <QPixmap>

class IDDImageView : public QLabel {
    Q_OBJECT
public:
    explicit IDDImageView(QWidget* parent = nullptr);
    // The picture of a template of the template list (its "icon": a picture of the bundle, else
    // of the desktop's theme, else a folder).
    static QIcon templateIcon(const QString& templateName);
    // The button of a template: its picture at the side given, the template as its description.
    static IDDImageView* templateButton(const QString& templateName, int side, QWidget* parent);

    // The button's picture; the pressed one is made from it.
    void setImage(const QPixmap& image);
    QPixmap image() const { return _image; }
    QPixmap alternateImage() const { return _alternateImage; }
    void setDescription(const QString& text) { m_description = text; }
    // The template name, or "No description".
    QString description() const;
    void setSmallImage(const QIcon& image) { m_smallImage = image; }
    QIcon smallImage() const { return m_smallImage; }
    void setDragPossible(bool on) { m_dragPossible = on; }

signals:
    void clicked(IDDImageView* button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_dragPossible = true;
    bool m_pressed = false;
    QString m_description;
    QIcon m_smallImage;
    QPixmap _image;
    QPixmap _alternateImage;
};
