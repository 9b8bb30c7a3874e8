// CPU cost of the workbench's cores: compiling the largest script text, and the ISO-TP
// client's work for the largest request and response and for a poll batch it must filter.
// Timers are stubs fired by the loop, so only the GUI thread's own work is measured. Nothing
// here is a pass/fail check.

#include "scriptcompiler.h"
#include "udsisotpclient.h"

#include <benchmark/benchmark.h>

namespace {

struct StubTimer : WorkbenchTimer
{
    void start(int) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    bool fire()
    {
        if (!active)
            return false;
        active = false;
        onTimeout();
        return true;
    }
    bool active = false;
};

QString largestScript(const QString &line)
{
    QString text;
    while (text.size() + line.size() <= 1048576)
        text += line;
    return text;
}

void compileSends(benchmark::State &state)
{
    const QString text = largestScript(QStringLiteral("SEND 123 STD 01 02 03 04 05 06 07 08\n"));
    for (auto _ : state) {
        const ScriptCompiler::Result r = ScriptCompiler::compile(text, false);
        benchmark::DoNotOptimize(r.instructions.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.counters["lines"] = double(text.count(QLatin1Char('\n')));
}
BENCHMARK(compileSends)->Unit(benchmark::kMillisecond);

void compileCommentsAndWaits(benchmark::State &state)
{
    const QString text = largestScript(QStringLiteral("  wait 600000   # a comment of some length here\n"));
    for (auto _ : state) {
        const ScriptCompiler::Result r = ScriptCompiler::compile(text, false);
        benchmark::DoNotOptimize(r.instructions.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(compileCommentsAndWaits)->Unit(benchmark::kMillisecond);

struct Client
{
    Client()
        : client(response, consecutive, transaction,
                 UdsIsoTpClient::Hooks{[this](quint32, bool, const QByteArray &f) {
                                           ++frames;
                                           benchmark::DoNotOptimize(f.constData());
                                           return true;
                                       },
                                       [] {}, [](UdsIsoTpClient::Sentence, const QByteArray &, int) {}})
    {
    }
    StubTimer response, consecutive, transaction;
    qint64 frames = 0;
    UdsIsoTpClient client;
};

CanFrame rx(const QByteArray &data)
{
    CanFrame f;
    f.canId = 0x7E8;
    f.dlc = quint8(data.size());
    f.data = data;
    return f;
}

// 4095 bytes out: first frame, clear to send, 585 consecutive frames, a single-frame answer.
void largestRequest(benchmark::State &state)
{
    UdsIsoTpClient::Request request;
    request.txId = 0x7E0;
    request.rxId = 0x7E8;
    request.payload = QByteArray(4095, '\x2E');
    Client c;
    const QList<CanFrame> cts{rx(QByteArray::fromHex("3000000000000000"))};
    const QList<CanFrame> answer{rx(QByteArray::fromHex("036E2E2E00000000"))};
    for (auto _ : state) {
        c.client.start(request);
        c.client.receiveFrames(cts, 0);
        while (c.consecutive.fire()) {
        }
        c.client.receiveFrames(answer, 0);
    }
    state.counters["frames/transaction"] = double(c.frames) / double(state.iterations());
}
BENCHMARK(largestRequest)->Unit(benchmark::kMicrosecond);

// 4095 bytes in: the first frame, the client's flow control, 585 consecutive frames in poll
// batches of 512.
void largestResponse(benchmark::State &state)
{
    UdsIsoTpClient::Request request;
    request.txId = 0x7E0;
    request.rxId = 0x7E8;
    request.payload = QByteArray::fromHex("22F190");
    QByteArray payload = QByteArray::fromHex("62F190") + QByteArray(4092, 'x');
    QList<CanFrame> frames{rx(QByteArray::fromHex("1FFF") + payload.left(6))};
    int sn = 1;
    for (int offset = 6; offset < payload.size(); offset += 7, sn = (sn + 1) % 16)
        frames << rx((QByteArray(1, char(0x20 | sn)) + payload.mid(offset, 7)).leftJustified(8, '\0'));
    Client c;
    for (auto _ : state) {
        c.client.start(request);
        c.client.receiveFrames(frames.mid(0, 1), 0);
        c.client.receiveFrames(frames.mid(1, 512), 0);
        c.client.receiveFrames(frames.mid(513), 0);
        if (c.client.busy())
            state.SkipWithError("response not complete");
    }
}
BENCHMARK(largestResponse)->Unit(benchmark::kMicrosecond);

// A full poll batch of traffic on other identifiers while a request waits.
void filterBatch(benchmark::State &state)
{
    UdsIsoTpClient::Request request;
    request.txId = 0x7E0;
    request.rxId = 0x7E8;
    request.payload = QByteArray::fromHex("22F190");
    Client c;
    c.client.start(request);
    QList<CanFrame> batch;
    for (int i = 0; i < 512; ++i) {
        CanFrame f = rx(QByteArray(8, char(i)));
        f.canId = 0x100 + quint32(i);
        batch << f;
    }
    for (auto _ : state)
        c.client.receiveFrames(batch, 0);
    state.SetItemsProcessed(state.iterations() * batch.size());
}
BENCHMARK(filterBatch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
