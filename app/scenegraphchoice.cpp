/*
 * Picks Qt Quick's software scene graph when OpenGL turns out to be rendered by the processor.
 * apply first respects the two environment variables and the current graphics API, then has a
 * throwaway context read the renderer name and matches it against known rasterisers. An empty name
 * means no change, both inside and for the caller.
 */
#include "scenegraphchoice.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

QByteArray openGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return QByteArray();
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return QByteArray();
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is still current, because the string belongs to the driver. A null
    // result becomes an empty name, which matches no rasteriser.
    const QByteArray renderer(name ? name : "");
    context.doneCurrent();
    return renderer;
}

} // namespace

bool SceneGraphChoice::isSoftwareRasteriser(const QByteArray &renderer)
{
    const QByteArray name = renderer.toLower();
    // Mesa's (llvmpipe, softpipe, the old swrast "Software Rasterizer") and Windows' own.
    for (const char *rasteriser : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "gdi generic"}) {
        if (name.contains(rasteriser))
            return true;
    }
    return false;
}

QByteArray SceneGraphChoice::apply()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return QByteArray();
    // Elsewhere (Direct3D by default on Windows) the question is not OpenGL's.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return QByteArray();
    const QByteArray renderer = openGlRenderer();
    if (!isSoftwareRasteriser(renderer))
        return QByteArray();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderer;
}
