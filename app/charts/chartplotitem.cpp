/*
 * Turns the page's plot snapshot into scene graph nodes. setPlot copies the columns out of
 * JavaScript into plain vectors and sets changed; a new size sets it too, and both ask Qt for an
 * update. Qt then calls updatePaintNode, which builds one geometry node per series or, on the
 * software renderer, one painted picture, and clears changed. The vectors are read there while the
 * GUI thread waits, so they need no lock of their own.
 */
#include "charts/chartplotitem.h"

#include "charts/chartplotpainter.h"

#include <QQuickWindow>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGVertexColorMaterial>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>

namespace {

static_assert(sizeof(ChartPlotGeometry::Vertex) == sizeof(QSGGeometry::ColoredPoint2D),
              "vertices are copied into the scene graph's coloured points as they are");

// A column of numbers: a typed array is read through its buffer in one copy, a plain array
// element by element.
template <typename T>
std::vector<T> column(const QJSValue &values)
{
    std::vector<T> out;
    const quint32 length = values.property(QStringLiteral("length")).toUInt();
    if (length == 0)
        return out;
    // A plain array has no buffer, so bytes stays empty and bytesPer is 0, which sends it to the
    // loop below; so does a typed array whose elements are not the size of T.
    const QJSValue buffer = values.property(QStringLiteral("buffer"));
    const QByteArray bytes = buffer.isObject() ? buffer.toVariant().toByteArray() : QByteArray();
    const qsizetype offset = values.property(QStringLiteral("byteOffset")).toInt();
    const qsizetype bytesPer = values.property(QStringLiteral("BYTES_PER_ELEMENT")).toInt();
    // The view may start inside a larger buffer: three doubles at byteOffset 8 need 8 + 24 = 32
    // bytes.
    if (bytesPer == qsizetype(sizeof(T)) && bytes.size() >= offset + qsizetype(length * sizeof(T))) {
        out.resize(length);
        std::memcpy(out.data(), bytes.constData() + offset, length * sizeof(T));
        return out;
    }
    out.reserve(length);
    for (quint32 i = 0; i < length; ++i)
        out.push_back(T(values.property(i).toNumber()));
    return out;
}

} // namespace

ChartPlotItem::ChartPlotItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setClip(true);
}

// The drawn value range comes from low and high; the snapshot's own minimum and maximum are not
// read.
void ChartPlotItem::setPlot(const QJSValue &snapshot, double low, double high)
{
    series.clear();
    start = snapshot.property(QStringLiteral("start")).toNumber();
    end = snapshot.property(QStringLiteral("end")).toNumber();
    minimum = low;
    maximum = high;
    const QJSValue list = snapshot.property(QStringLiteral("series"));
    const quint32 count = list.isArray() ? list.property(QStringLiteral("length")).toUInt() : 0;
    for (quint32 n = 0; n < count; ++n) {
        const QJSValue entry = list.property(n);
        ChartPlotGeometry::Series s;
        s.x = column<double>(entry.property(QStringLiteral("x")));
        // A track with no sample in the window gets no entry, so positions in series can differ
        // from those in the snapshot.
        if (s.x.empty())
            continue;
        s.y = column<double>(entry.property(QStringLiteral("y")));
        s.segment = column<qint32>(entry.property(QStringLiteral("segment")));
        s.style = entry.property(QStringLiteral("style")).toInt();
        s.lineWidth = entry.property(QStringLiteral("lineWidth")).toNumber();
        s.color = QColor(entry.property(QStringLiteral("color")).toString());
        series.push_back(std::move(s));
    }
    changed = true;
    update();
}

// Hides QQuickItem::window(), so code here that wants the QQuickWindow has to name the base class.
ChartPlotGeometry::Window ChartPlotItem::window() const
{
    ChartPlotGeometry::Window w;
    w.width = width();
    w.height = height();
    w.start = start;
    w.end = end;
    w.minimum = minimum;
    w.maximum = maximum;
    return w;
}

void ChartPlotItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The triangles are in the item's pixels, so a new size makes them stale, while a move leaves
    // them as they are.
    if (newGeometry.size() != oldGeometry.size()) {
        changed = true;
        update();
    }
}

QSGNode *ChartPlotItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (QQuickItem::window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        return updatePaintedNode(old);
    QSGNode *root = old ? old : new QSGNode;
    if (!changed)
        return root;
    changed = false;
    const ChartPlotGeometry::Window w = window();
    // The series' triangles are built side by side; the scene graph waits for them anyway.
    const std::vector<ChartPlotGeometry::Mesh> meshes = QtConcurrent::blockingMapped<std::vector<ChartPlotGeometry::Mesh>>(
        series, [w](const ChartPlotGeometry::Series &s) { return ChartPlotGeometry::build(s, w); });
    // One child per series in drawing order; surplus children go, missing ones are made.
    QSGNode *child = root->firstChild();
    // The meshes come back in the order of series, and child walks the existing nodes beside them.
    // An empty mesh is skipped without moving child, so that node serves the next mesh that draws
    // something.
    for (const ChartPlotGeometry::Mesh &mesh : meshes) {
        if (mesh.indices.empty())
            continue;
        // 16-bit indices where they reach, half the index data to hand to the renderer.
        const bool shortIndices = mesh.vertices.size() <= 65535;
        auto *node = static_cast<QSGGeometryNode *>(child);
        // A geometry's index type is fixed when it is constructed, so a series that grows from
        // 60000 to 70000 vertices needs a new node. child moves on before the old one goes, to
        // mark the place to insert at.
        if (node && (node->geometry()->indexType() == QSGGeometry::UnsignedShortType) != shortIndices) {
            child = node->nextSibling();
            root->removeChildNode(node);
            delete node;
            node = nullptr;
        }
        if (!node) {
            node = new QSGGeometryNode;
            auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0,
                                             shortIndices ? QSGGeometry::UnsignedShortType
                                                          : QSGGeometry::UnsignedIntType);
            geometry->setDrawingMode(QSGGeometry::DrawTriangles);
            node->setGeometry(geometry);
            // With both ownership flags set, deleting the node also frees its geometry and
            // material, which the deletions in this method rely on.
            node->setFlag(QSGNode::OwnsGeometry);
            node->setMaterial(new QSGVertexColorMaterial);
            node->setFlag(QSGNode::OwnsMaterial);
            if (child)
                root->insertChildNodeBefore(node, child);
            else
                root->appendChildNode(node);
        }
        QSGGeometry *geometry = node->geometry();
        geometry->allocate(int(mesh.vertices.size()), int(mesh.indices.size()));
        std::memcpy(geometry->vertexData(), mesh.vertices.data(),
                    mesh.vertices.size() * sizeof(ChartPlotGeometry::Vertex));
        if (shortIndices)
            std::copy(mesh.indices.begin(), mesh.indices.end(), geometry->indexDataAsUShort());
        else
            std::memcpy(geometry->indexData(), mesh.indices.data(), mesh.indices.size() * sizeof(quint32));
        // The renderer does not notice writes into the vertex data by itself; without the mark it
        // could go on drawing the old triangles.
        node->markDirty(QSGNode::DirtyGeometry);
        child = node->nextSibling();
    }
    while (child) {
        QSGNode *next = child->nextSibling();
        root->removeChildNode(child);
        delete child;
        child = next;
    }
    return root;
}

QSGNode *ChartPlotItem::updatePaintedNode(QSGNode *old)
{
    // The software scene graph draws no triangles: the series are painted into a picture.
    if (old && !changed)
        return old;
    changed = false;
    QQuickWindow *shown = QQuickItem::window();
    if (series.empty()) {
        // Qt takes the returned node in place of old, so once old is deleted it must not be
        // returned.
        delete old;
        return nullptr;
    }
    const QImage picture = ChartPlotPainter::paint(series, window(), shown->effectiveDevicePixelRatio());
    // A node of its own for each picture, so the texture it owns goes with the one before.
    delete old;
    if (picture.isNull())
        return nullptr;
    QSGImageNode *node = shown->createImageNode();
    node->setTexture(shown->createTextureFromImage(picture));
    node->setOwnsTexture(true);
    // The picture is painted at device resolution and the rectangle is in logical pixels, so
    // texels meet device pixels about one to one and smoothing would only blur them.
    node->setFiltering(QSGTexture::Nearest);
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}
