// The drivers' wire trace: every line sent and received under the driver's
// own category, nothing when the category is off. Run with
// QT_LOGGING_RULES="tav.*=true" to see the entries on stderr as well.
#include "instruments/analyser/AnalyserFixture.h"
#include "instruments/sampler/SamplerFixture.h"
#include "platform/serial/WireTrace.h"

#include <QLoggingCategory>
#include <QMutex>

namespace {

// Collects the entries of one category; passes everything on to the handler before it.
class TraceCapture {
public:
    explicit TraceCapture(const char* category, bool on) {
        category_ = category;
        QLoggingCategory::setFilterRules(QStringLiteral("%1.debug=%2").arg(category, on ? "true" : "false"));
        lines_.clear();
        previous_ = qInstallMessageHandler(&TraceCapture::handler);
    }
    ~TraceCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList lines() { return lines_; }
    // The entries without their time stamps.
    static QStringList bodies() {
        QStringList out;
        for (const QString& l : lines_)
            out << l.section(u' ', 1);
        return out;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (ctx.category && QByteArray(ctx.category) == category_)
            lines_ << msg;
        if (previous_)
            previous_(type, ctx, msg);
    }
    static inline QByteArray category_;
    static inline QStringList lines_;
    static inline QtMessageHandler previous_ = nullptr;
};

} // namespace

namespace analysertest {

using AnalyserTrace = AnalyserLine;

TEST_F(AnalyserTrace, IdentificationIsLoggedLineByLine) {
    useModel(AnalyserModel::KD, mtKD);
    TraceCapture capture("tav.analyser", true);
    EXPECT_EQ(inst->WhoAreYou(), 5);
    const QStringList want{
        R"(> "?V\r")",
        R"(< "V70\r")",
        R"(wait "V68^V70" 54 ticks -> 2)",
        R"(> "?I\r")",
        R"(< "IE0\r")",
        R"(wait "I50^I00^IF0^IE0^I60" 54 ticks -> 4)",
    };
    EXPECT_EQ(TraceCapture::bodies(), want);
}

TEST_F(AnalyserTrace, NothingIsLoggedWhenTheCategoryIsOff) {
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        GTEST_SKIP() << "the environment switches categories on";
    useModel(AnalyserModel::KD, mtKD);
    TraceCapture capture("tav.analyser", false);
    EXPECT_EQ(inst->WhoAreYou(), 5);
    EXPECT_TRUE(TraceCapture::lines().isEmpty());
}

} // namespace analysertest

namespace tav::test {

using SamplerTrace = SamplerFixture;

TEST_F(SamplerTrace, MoveIsLoggedLineByLine) {
    Make(st46440);
    s->SetASamplerPos({"155", "20,30"});
    TraceCapture capture("tav.sampler", true);
    s->MoveToPosition(1);
    Settle();
    const QStringList got = TraceCapture::bodies();
    // Probe up, move, probe down; each answered "OK". The wait reads up to the
    // reply it awaits; the rest of the line stays for the next reader.
    const QStringList want{
        R"(> "move_z(0)\r")",       R"(< "OK")", R"(wait "ERR^OK" 144 ticks -> 2)",
        R"(> "move_xy(20,30)\r")", R"(< "OK")", R"(wait "ERR^OK" 198 ticks -> 2)",
        R"(> "move_z(155)\r")",    R"(< "OK")", R"(wait "ERR^OK" 144 ticks -> 2)",
    };
    EXPECT_EQ(got, want);
}

} // namespace tav::test

TEST(WireTraceText, EscapesControlBytes) {
    EXPECT_EQ(tav::WireTrace::escape(QByteArray("\nEa0/0\r\x80\"\\", 10)), QStringLiteral(R"("\nEa0/0\r\x80\"\\")"));
}
