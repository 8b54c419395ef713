#pragma once
// TMacProgressBar: a progress bar drawn from two 19 x 9 textures (the empty
// track and the fill, resources "PROGRESS_CLEAR" and "PROGRESS_FILL" of the
// package) stretched to the control's size by copying their corners, edges
// and middle pixels; the fill is alpha-blended over the track up to the
// filled width.

#include "filemanager/controls/udxProc.h"

#include <QtWidgets/QWidget>

// The resource module name of the package's textures.
inline const QString kUploadResources = QStringLiteral("Upload");

// Registers the package's two textures (once).
void RegisterProgressTextures();

class TMacProgressBar : public QWidget
{
public:
    explicit TMacProgressBar(QWidget *Parent = nullptr);

    int Progress() const { return m_progress; }
    void SetProgress(int Value);
    int StepPaint() const { return m_stepPaint; }
    void SetStepPaint(int Value);
    int FilledWidth() const { return m_filled; }
    void Calculate();
    // Builds Image at the client size from the 19 x 9 texture it holds.
    void CreateImage(TDIB &Image, int Step);
    QColor Color = QColor(0xF0, 0xF0, 0xF0);
    // The composed picture (what Paint draws).
    QImage Compose();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void rebuild();
    int m_progress = 0;
    int m_stepPaint = 0;
    int m_filled = 0;
    bool m_creating = true;
    TDIB m_clear, m_fill, m_buffer;
};
