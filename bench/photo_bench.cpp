// Attaching a 12-megapixel photo: the cost of its compression, and how free the main thread stays meanwhile.
//
//   velmora_bench_photo_bench
//
// The photo is synthetic but photo-like, so JPEG sizes are realistic: 4000 x 3000 with a sky gradient over a
// textured ground, a few hard-edged shapes, several octaves of smooth noise and fine sensor grain. The screen
// scale is 2, as on the phone.
//
// CompressPhoto/maxDim:1024 and maxDim:0 (full size): the first scaling (main thread in the app) and the
//   quality ladder with the real encoder (worker thread in the app), one after the other on this thread.
//   Counters: scale_ms (the first scaling), jpeg_kB and base64_chars of the attached result, encodes (JPEG
//   encodings the ladder needed).
// PickerFlow/maxDim:1024 and maxDim:0: the whole pick through the chat screen's input bar, the photo coming
//   from a JPEG file (decoded off the main thread by the picker), until the bar holds the attachment. A 1 ms
//   timer ticks on the main thread throughout. Counters: flow_ms (answer of the picker to attachment),
//   encode_ms (first encoder call to last encoder return, on the worker), longest_gap_ms (the longest
//   interval between two ticks over the whole flow; it includes the first scaling, which runs on the main
//   thread, and the step that hands the work over), gap_during_encode_ms (the longest interval between ticks
//   that begins while the worker encodes) and ticks_during_encode. A gap during encoding near the timer's
//   period shows the main thread was not blocked.
#include "App/AppDelegate.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Views/ComposerView.h"
#include "sys/UserDefaults.h"
#include "ui/Application.h"
#include "ui/ImagePickerController.h"
#include "ui/NavigationController.h"
#include "ui/View.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// Smooth noise: a random grid of the given cell size, interpolated bilinearly; values in [-1, 1].
class ValueNoise {
public:
    ValueNoise(int width, int height, int cell, quint32 seed)
        : m_cell(cell)
        , m_columns(width / cell + 2)
    {
        QRandomGenerator random(seed);
        m_values.resize(qsizetype(m_columns) * (height / cell + 2));
        for (float& value : m_values)
            value = float(random.generateDouble() * 2 - 1);
    }
    float at(int x, int y) const
    {
        const float fx = float(x) / m_cell;
        const float fy = float(y) / m_cell;
        const int ix = int(fx);
        const int iy = int(fy);
        const float tx = fx - ix;
        const float ty = fy - iy;
        const auto v = [&](int cx, int cy) { return m_values[qsizetype(cy) * m_columns + cx]; };
        const float top = v(ix, iy) * (1 - tx) + v(ix + 1, iy) * tx;
        const float bottom = v(ix, iy + 1) * (1 - tx) + v(ix + 1, iy + 1) * tx;
        return top * (1 - ty) + bottom * ty;
    }

private:
    int m_cell;
    int m_columns;
    QList<float> m_values;
};

QImage syntheticPhoto(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    const ValueNoise coarse(width, height, 400, 1), middle(width, height, 90, 2), fine(width, height, 18, 3), detail(width, height, 5, 4),
        grass(width, height, 2, 7);
    QRandomGenerator grain(5);
    const int horizon = height * 45 / 100;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float r, g, b;
            if (y < horizon) {
                const float t = float(y) / horizon; // deep blue at the top, hazy near the horizon
                const float cloud = std::max(0.0f, coarse.at(x, y) * 0.6f + middle.at(x, y) * 0.4f) * 90;
                r = 60 + 120 * t + cloud;
                g = 110 + 90 * t + cloud;
                b = 200 + 40 * t + cloud;
            } else {
                const float texture = coarse.at(x, y) * 40 + middle.at(x, y) * 30 + fine.at(x, y) * 40 + detail.at(x, y) * 40
                    + grass.at(x, y) * 24;
                r = 95 + texture;
                g = 120 + texture * 0.9f;
                b = 60 + texture * 0.6f;
            }
            const float noise = float(grain.bounded(13)) - 6; // sensor grain
            line[x] = qRgb(std::clamp(int(r + noise), 0, 255), std::clamp(int(g + noise), 0, 255), std::clamp(int(b + noise), 0, 255));
        }
    }
    // Hard edges, as buildings, poles and windows give a real scene.
    QPainter painter(&photo);
    QRandomGenerator shapes(6);
    for (int i = 0; i < 40; ++i) {
        const int w = 60 + int(shapes.bounded(300));
        const int h = 200 + int(shapes.bounded(900));
        const int x = int(shapes.bounded(width - w));
        const QColor wall = QColor::fromHsv(int(shapes.bounded(360)), 40 + int(shapes.bounded(80)), 90 + int(shapes.bounded(130)));
        painter.fillRect(QRect(x, horizon + 300 - h, w, h), wall);
        for (int wy = horizon + 320 - h; wy < horizon + 280; wy += 40) {
            for (int wx = x + 10; wx < x + w - 20; wx += 30)
                painter.fillRect(QRect(wx, wy, 14, 20), wall.darker(170));
        }
    }
    painter.end();
    return photo;
}

const QImage& photo()
{
    static const QImage image = syntheticPhoto(4000, 3000);
    return image;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void CompressPhoto(benchmark::State& state)
{
    const qint64 maxDim = state.range(0);
    const ui::ImagePtr picked = std::make_shared<ui::Image>(photo(), 1.0);
    double scaleMs = 0;
    std::atomic<int> encodes { 0 };
    const ComposerView::JpegEncoder counting = [&encodes](const ui::Image& image, double quality) {
        ++encodes;
        return ComposerView::encodeJpeg(image, quality);
    };
    ComposerView::Compression result;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ui::ImagePtr scaled = ComposerView::scaledForMaxDimension(picked, maxDim);
        scaleMs += msSince(timer);
        result = ComposerView::compress(scaled, maxDim, maxDim <= 0, counting);
        benchmark::DoNotOptimize(result.dataURL.size());
    }
    const double runs = double(state.iterations());
    state.counters["scale_ms"] = scaleMs / runs;
    state.counters["encodes"] = encodes.load() / runs;
    state.counters["jpeg_kB"] = double(result.jpegBytes) / 1024;
    state.counters["base64_chars"] = double(result.base64Length);
    state.SetLabel(QStringLiteral("final %1x%2 pt").arg(result.finalSize.width()).arg(result.finalSize.height()).toStdString());
}
BENCHMARK(CompressPhoto)->ArgName("maxDim")->Arg(1024)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void PickerFlow(benchmark::State& state)
{
    const qint64 maxDim = state.range(0);
    const QString file = qEnvironmentVariable("VELMORA_HOME") + QStringLiteral("/photo.jpg");
    if (!QFile::exists(file) && !photo().save(file, "JPEG", 92)) {
        state.SkipWithError("cannot write the photo file");
        return;
    }
    AppDelegate delegate;
    ui::Application::shared().setDelegate(&delegate);
    ui::Application::shared().launch();
    ui::View::setAnimationsCompleteAtOnceForTesting(true);
    auto* drawer = dynamic_cast<DrawerViewController*>(delegate.window()->rootViewController());
    auto* chat = dynamic_cast<ChatViewController*>(drawer->mainNavigationController()->viewControllers().front());
    ComposerView* bar = chat->composer();
    QCoreApplication::processEvents();
    sys::UserDefaults::standard().setInteger(QStringLiteral("imageMaxDim"), maxDim);

    // The encoding window, as the worker sees it, on the clock of `clock`.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> encodeStart { -1 }, encodeEnd { -1 };
    ComposerView::setJpegEncoderForTesting([&](const ui::Image& image, double quality) {
        qint64 unset = -1;
        encodeStart.compare_exchange_strong(unset, clock.nsecsElapsed());
        QByteArray bytes = ComposerView::encodeJpeg(image, quality);
        encodeEnd = clock.nsecsElapsed();
        return bytes;
    });

    // Ticks from before the picker answered are dropped; the timer only keeps the loop below turning.
    QList<qint64> ticks;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.append(clock.nsecsElapsed()); });
    ticker.start();

    double flowMs = 0, encodeMs = 0, longestGap = 0, gapDuringEncode = 0, ticksDuringEncode = 0;
    for (auto _ : state) {
        bar->clearText();
        encodeStart = -1;
        encodeEnd = -1;
        ticks.clear();
        qint64 answered = -1;
        ui::ImagePickerController::setSourceForTesting([&](ui::ImagePickerController::Answer answer) {
            answered = clock.nsecsElapsed();
            ticks = { answered };
            answer(file);
        });
        bar->presentImagePickerFromViewController(chat);
        while (bar->pendingImages().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 attached = clock.nsecsElapsed();
        ticks.append(attached);
        while (chat->presentedViewController())
            QCoreApplication::processEvents();

        flowMs += double(attached - answered) / 1e6;
        encodeMs += double(encodeEnd - encodeStart) / 1e6;
        double worst = 0, worstInEncode = 0;
        int inEncode = 0;
        for (qsizetype i = 1; i < ticks.size(); ++i) {
            const double gap = double(ticks[i] - ticks[i - 1]) / 1e6;
            worst = std::max(worst, gap);
            // Intervals that begin once the worker has started encoding: the main step that handed the work
            // over (and the first scaling before it) counts in longest_gap_ms only.
            if (ticks[i - 1] >= encodeStart && ticks[i - 1] < encodeEnd) {
                worstInEncode = std::max(worstInEncode, gap);
                if (ticks[i] <= encodeEnd)
                    ++inEncode;
            }
        }
        longestGap = std::max(longestGap, worst);
        gapDuringEncode = std::max(gapDuringEncode, worstInEncode);
        ticksDuringEncode += inEncode;
    }
    const double runs = double(state.iterations());
    state.counters["flow_ms"] = flowMs / runs;
    state.counters["encode_ms"] = encodeMs / runs;
    state.counters["longest_gap_ms"] = longestGap;
    state.counters["gap_during_encode_ms"] = gapDuringEncode;
    state.counters["ticks_during_encode"] = ticksDuringEncode / runs;

    ticker.stop();
    ui::ImagePickerController::setSourceForTesting({});
    ComposerView::setJpegEncoderForTesting({});
    ui::View::setAnimationsCompleteAtOnceForTesting(false);
    ui::Application::shared().setDelegate(nullptr);
}
BENCHMARK(PickerFlow)->ArgName("maxDim")->Arg(1024)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMORA_SCALE", "2");
    qputenv("VELMORA_KEYCHAIN", "memory");
    qputenv("VELMORA_NO_CRASH_HANDLERS", "1");
    QTemporaryDir home;
    qputenv("VELMORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
