// The disk tab's parts: the colour list, the usage of several computers added up, and the pie
// drawn into an image and sampled at known angles.
#include "core/settings/designs.h"
#include "core/state/state_container.h"
#include "gui/views/disk_usage.h"
#include "gui/views/hivemeter_pie.h"

#include <QTest>
#include <cmath>
#include <numbers>

namespace hm {
namespace {

constexpr TColor kRed = 0x000000FF;
constexpr TColor kBlue = 0x00FF0000;

void AddProject(TStateContainer& state, const std::string& url, const std::string& name, double usage)
{
    TProject& project = state.projects.Add();
    project.master_url = url;
    project.project_name = name;
    project.disk_usage = usage;
}

// The colour of the face at `degrees` (counter-clockwise from 3 o'clock), halfway out.
QColor FaceAt(const QImage& image, const QRectF& face, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180;
    const QPointF point(face.center().x() + face.width() / 4 * std::cos(radians),
                        face.center().y() - face.height() / 4 * std::sin(radians));
    return image.pixelColor(point.toPoint());
}

class DiskViewTest : public QObject
{
    Q_OBJECT

private slots:
    void ColorList()
    {
        QCOMPARE(ColorOf(-1), TColor{0x1FFFFFFF});
        QCOMPARE(ColorOf(0), TColor{0x00FFCC9B});
        QCOMPARE(ColorOf(3), TColor{0x000033FF});
        QCOMPARE(ColorOf(12), Shade(0x0020A0A0, 0.8));
        QCOMPARE(ColorOf(29), Shade(0x00FFFFFF, 0.6));
    }

    // Two computers on one project give one row with both usages, coloured by its first place; a
    // computer without host information adds its projects but no disk totals.
    void UsageOfSeveralComputers()
    {
        TStateContainer first;
        first.host_info = std::make_unique<THostInfo>();
        first.host_info->d_total = 1000;
        first.host_info->d_free = 400;
        AddProject(first, "http://a/", "A", 100);
        AddProject(first, "http://b/", "B", 50);
        TStateContainer second;
        second.host_info = std::make_unique<THostInfo>();
        second.host_info->d_total = 3000;
        second.host_info->d_free = 1000;
        AddProject(second, "http://b/", "B", 150);
        TStateContainer unknown;
        AddProject(unknown, "http://c/", "C", 25);

        const std::vector<const TStateContainer*> states{&first, &second, &unknown};
        const TDiskUsage usage = TDiskUsage::From(states);
        QCOMPARE(usage.total, 4000.0);
        QCOMPARE(usage.free, 1400.0);
        QCOMPARE(usage.used, 2600.0);
        QCOMPARE(usage.projectsUsed, 300.0);
        QCOMPARE(usage.projects.size(), std::size_t{3});
        QCOMPARE(usage.projects[1].Text, std::string("B"));
        QCOMPARE(usage.projects[1].Value, 200.0);
        QCOMPARE(usage.projects[1].ColorIndex, 1);
        QCOMPARE(usage.projects[2].ColorIndex, 2);

        const std::vector<TUsageData> overall = usage.Overall();
        QCOMPARE(overall.size(), std::size_t{6});
        QCOMPARE(overall[4].Value, 2300.0);
        QCOMPARE(overall[4].ColorIndex, 1);
        const std::vector<TPieSlice> slices = usage.OverallSlices();
        QCOMPARE(slices.size(), std::size_t{3});
        QCOMPARE(slices[0].Value + slices[1].Value + slices[2].Value, 360.0);

        // The rows hold more than the hosts count for the projects: the rows' sum is the whole.
        const std::vector<TPieSlice> projects = usage.ProjectSlices(usage.projects);
        double whole = 0;
        for (const TPieSlice& slice : projects) {
            whole += slice.Value;
        }
        QCOMPARE(whole, 360.0);
        // No host information anywhere: still a pie of the projects.
        const std::vector<const TStateContainer*> alone{&unknown};
        const TDiskUsage unknownOnly = TDiskUsage::From(alone);
        QCOMPARE(unknownOnly.projectsUsed, 0.0);
        QCOMPARE(unknownOnly.ProjectSlices(unknownOnly.projects), (std::vector<TPieSlice>{{360, ColorOf(0)}}));
        QVERIFY(unknownOnly.OverallSlices().empty());
        QVERIFY(TDiskUsage().ProjectSlices({}).empty());
    }

    // A quarter and three quarters from 0 degrees; an empty pie is a grey disc; one full slice a
    // disc in its colour.
    void PieSampledAtAngles()
    {
        QImage image(200, 100, QImage::Format_RGB32);
        // Depth min(100, 2 * 200 / 100) = 4: the face spans the top 92 rows.
        const QRectF face(0, 0, 200, 92);
        const QColor background(Qt::white);
        THivemeterPie::Render(image, {{90, kRed}, {270, kBlue}}, 0, 0, background);
        QCOMPARE(FaceAt(image, face, 45), QColor(Qt::red));
        for (const double degrees : {135.0, 180.0, 270.0, 350.0}) {
            QCOMPARE(FaceAt(image, face, degrees), QColor(Qt::blue));
        }
        QCOMPARE(image.pixelColor(1, 1), background);

        // The offset turns the slices.
        THivemeterPie::Render(image, {{90, kRed}, {270, kBlue}}, 90, 0, background);
        QCOMPARE(FaceAt(image, face, 135), QColor(Qt::red));
        QCOMPARE(FaceAt(image, face, 45), QColor(Qt::blue));

        THivemeterPie::Render(image, {}, 0, 0, background);
        for (const double degrees : {0.0, 90.0, 200.0}) {
            QCOMPARE(FaceAt(image, face, degrees), QColor(0xC0, 0xC0, 0xC0));
        }
        // The rim below the face is darker.
        const QColor rim = image.pixelColor(100, 94);
        QVERIFY2(rim != background && rim.lightness() < 0xC0, qPrintable(rim.name()));

        THivemeterPie::Render(image, {{360, kBlue}}, 225, 0, background);
        for (const double degrees : {0.0, 90.0, 200.0, 300.0}) {
            QCOMPARE(FaceAt(image, face, degrees), QColor(Qt::blue));
        }
    }

    void PaddingSetterIgnoresWhatDoesNotFit()
    {
        THivemeterPie pie;
        pie.resize(100, 50);
        pie.SetPadding(8);
        QCOMPARE(pie.Padding(), 8);
        pie.SetPadding(-1);
        QCOMPARE(pie.Padding(), 8);
        pie.SetPadding(50);
        QCOMPARE(pie.Padding(), 8);
        pie.SetData({{-5, kRed}, {90, kBlue}});
        QCOMPARE(pie.Data().size(), std::size_t{1});
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::DiskViewTest)
#include "disk_view_test.moc"
