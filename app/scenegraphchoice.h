#pragma once

#include <QByteArray>

// Which scene graph draws the window. Where OpenGL is drawn by the processor (Mesa's llvmpipe
// or softpipe, as on a machine or virtual machine without a GPU), the OpenGL scene graph
// repaints the whole window in software for every frame, at about a core while traffic
// scrolls; Qt Quick's software scene graph repaints only what changed, at a fraction of that.
// A scene graph or graphics API the user chose (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stays.
class SceneGraphChoice
{
public:
    // Whether an OpenGL renderer string (GL_RENDERER) names a processor rasteriser.
    static bool isSoftwareRasteriser(const QByteArray &renderer);

    // Before the first window, with the application object made: asks OpenGL for its renderer
    // and takes the software scene graph where it is a processor rasteriser. Returns the
    // renderer's name when it did so, empty otherwise.
    static QByteArray apply();
};
