#include "scenegraphchoice.h"

#include <QQuickWindow>
#include <QtTest>

// The window's scene graph where OpenGL is the processor's: the renderer names that mean a
// processor rasteriser and those that do not (a GPU, a virtual machine's host GPU), and a
// scene graph the user chose left alone.

class tst_SceneGraphChoice : public QObject
{
    Q_OBJECT

private slots:
    void softwareRasterisers_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("old swrast") << QByteArray("Software Rasterizer") << true;
        QTest::newRow("Windows' own") << QByteArray("GDI Generic") << true;
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)") << false;
        QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << false;
        QTest::newRow("virtual machine, host GPU") << QByteArray("virgl (NVIDIA GeForce GTX 1080)") << false;
        QTest::newRow("VMware") << QByteArray("SVGA3D; build: RELEASE;  LLVM;") << false;
        QTest::newRow("no answer") << QByteArray() << false;
    }
    void softwareRasterisers()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(SceneGraphChoice::isSoftwareRasteriser(renderer), software);
    }

    void theUsersChoiceStays()
    {
        const QSGRendererInterface::GraphicsApi before = QQuickWindow::graphicsApi();
        for (const char *variable : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
            qputenv(variable, variable == QByteArray("QT_QUICK_BACKEND") ? "rhi" : "opengl");
            QVERIFY(SceneGraphChoice::apply().isEmpty());
            QCOMPARE(QQuickWindow::graphicsApi(), before);
            qunsetenv(variable);
        }
    }
};

QTEST_MAIN(tst_SceneGraphChoice)
#include "tst_scenegraphchoice.moc"
