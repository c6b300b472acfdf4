#pragma once
// Makes the large database that the query and statistics benchmarks search:
// a copy of the delivered data.mdb filled as a department fills it in ten
// years (2016-01-01 to 2025-12-31): N reports in the order they were written,
// names drawn from many surnames and given names (some hundred thousand
// distinct), findings of 100 to 500 characters, conclusions of one to four
// sentences, one or two body parts, and four pictures on one report in
// twenty. The rows go in through one prepared statement in one transaction
// with the table's indexes dropped, and the indexes are made again
// afterwards. A million reports (about 3 GB) take a few minutes, so the file
// is kept under the build folder and reused by later runs.
// Both benchmarks also start and time alike: Run and FormAgainstBare.
#include "bench/support.h"
#include "core/Mmain.h"
#include "core/Startup.h"
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace ReportFill {

inline const QDate First(2016, 1, 1);
inline const QDate Last(2025, 12, 31);
inline int Days() { return int(First.daysTo(Last)) + 1; }
// Raised whenever what Make writes changes, so that a kept file of an
// earlier fill is made again.
constexpr int FillVersion = 2;

// Surnames roughly by how common they are: the first ones far more often.
inline const char* const Surnames[] = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林",
    "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹", "彭", "曾", "肖", "田", "董", "袁", "潘", "于",
    "蒋", "蔡", "余", "杜", "叶", "程", "苏", "魏", "吕", "丁", "任", "沈", "姚", "卢", "姜", "崔", "钟", "谭", "陆",
    "汪", "范", "金", "石", "廖", "贾", "夏", "韦", "付", "方", "白", "邹", "孟", "熊", "秦", "邱", "江", "尹", "薛",
    "闫", "段", "雷", "侯", "龙", "史", "陶", "黎", "贺", "顾", "毛", "郝", "龚", "邵", "万", "钱", "严", "覃", "武",
    "戴", "莫", "孔", "向", "汤", "欧阳", "司马", "诸葛"};
inline const char* const GivenChars =
    "伟芳娜敏静丽强磊军洋勇艳杰涛明超秀英华慧巧美淑惠珠翠雅芝玉萍红娥玲芬燕彩春菊兰凤洁梅琳素云莲真环雪荣爱妹霞香"
    "月莺媛瑞凡佳嘉琼勤珍贞莉桂娣叶璧璐娅琦晶妍茜秋珊莎锦黛青倩婷姣婉娴瑾颖露瑶怡婵雁蓓纨仪荷丹蓉眉君琴蕊薇菁梦岚苑"
    "婕馨瑗琰韵融园艺咏卿聪澜纯毓悦昭冰爽琬茗羽希宁欣飘育滢馥筠柔竹霭凝晓欢霄枫芸菲寒伊亚宜可姬舒影荔枝思丽峰建国"
    "志刚德福平辉永健世广海山仁波宁贵福生龙元全国胜学祥才发武新利清飞彬富顺信子杰涛昌成康星光天达安岩中茂进林有坚"
    "和彪博诚先敬震振壮会思群豪心邦承乐绍功松善厚庆磊民友裕河哲江超浩亮政谦亨奇固之轮翰朗伯宏言若鸣朋斌梁栋维启克"
    "伦翔旭鹏泽晨辰士以建家致树炎德行时泰盛雄琛钧冠策腾楠榕风航弘";
inline const char* const Departments[] = {"内科",   "外科",   "骨科",     "儿科",   "妇产科",   "急诊科",
                                          "五官科", "体检中心", "呼吸内科", "神经内科", "心血管内科", "消化内科",
                                          "泌尿外科", "肿瘤科", "康复科"};
inline const char* const Doctors[] = {"王建国", "李秀英", "张伟",   "刘洋",   "陈志强", "杨丽",   "赵敏",
                                      "黄磊",   "周静",   "吴芳",   "徐明",   "孙强",   "马军",   "朱红",
                                      "胡涛",   "郭勇",   "何艳",   "高杰",   "林超",   "罗刚"};
inline const char* const Radiologists[] = {"王医生", "李医生", "赵医生", "刘医生", "陈医生",
                                           "杨医生", "周医生", "吴医生", "郑医生", "孙医生"};
inline const char* const Parts[] = {"胸部", "腹部", "头颅", "颈椎", "胸椎", "腰椎", "骨盆", "左上肢", "右上肢",
                                    "左下肢", "右下肢", "消化道", "泌尿系", "膝关节", "肩关节", "髋关节", "鼻窦"};
inline const char* const Views[] = {"正位片", "正侧位片", "侧位片", "斜位片", "立位片", "造影"};
inline const char* const FindingSentences[] = {
    "胸廓对称，气管居中，两肺纹理清晰，未见明显实质性病变。",
    "两肺门不大，心影大小形态正常，两膈面光整，肋膈角锐利。",
    "右下肺野见斑片状模糊影，边缘不清，余肺野清晰。",
    "左上肺可见条索状高密度影，邻近胸膜略增厚。",
    "主动脉弓迂曲，可见弧形钙化影。",
    "腰椎生理曲度变直，诸椎体边缘骨质增生，椎间隙未见明显狭窄。",
    "颈椎生理曲度反弓，C4-6椎体前后缘唇样骨质增生，相应椎间孔变窄。",
    "左膝关节诸骨骨质增生，关节间隙内侧变窄，髌骨上下缘变尖。",
    "右桡骨远端可见横行透亮骨折线，断端轻度错位，周围软组织肿胀。",
    "骨盆诸骨骨质结构完整，双侧髋关节间隙对称，未见明显异常。",
    "腹部肠管未见明显扩张积气，未见气液平面，膈下未见游离气体。",
    "双肾区未见明显阳性结石影，双侧腰大肌影清晰。",
    "颅骨骨板完整，未见骨折征象，蝶鞍大小形态正常。",
    "双侧上颌窦黏膜增厚，窦腔透亮度减低。",
    "所见骨质结构未见明显异常，关节面光整，周围软组织未见肿胀。",
    "心影向左下扩大，心胸比约0.56，肺动脉段平直。",
    "右侧第5、6肋骨腋段骨皮质不连续，可见骨折线。",
    "食管钡剂通过顺利，黏膜皱襞完整，未见充盈缺损及龛影。",
    "胃呈钩型，位置张力正常，蠕动规则，幽门开放自如。",
    "两肺透亮度增高，肋间隙增宽，膈肌低平。"};
inline const char* const ConclusionSentences[] = {
    "两肺未见明显异常。", "右下肺炎症，建议治疗后复查。", "腰椎退行性变。", "左膝关节骨质增生。",
    "心影增大，请结合临床。", "未见骨折征象。", "右桡骨远端骨折。", "右侧第5、6肋骨骨折。", "颈椎病。",
    "主动脉硬化。", "慢性支气管炎、肺气肿。", "双侧上颌窦炎。", "左上肺陈旧性病变。", "胸部正位片未见明显异常。",
    "请结合临床，必要时CT检查。", "建议短期复查。", "骨质疏松。", "肠梗阻待排，请结合临床。", "双肾区未见明显结石影。",
    "上消化道钡餐检查未见明显异常。"};

inline bool exec(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n  in: %.200s\n", err ? err : "?", sql.toUtf8().constData());
        sqlite3_free(err);
        return false;
    }
    return true;
}

// The characters of a UTF-8 text, each as its own text.
inline std::vector<std::string> characters(const char* utf8) {
    std::vector<std::string> out;
    for (const char* p = utf8; *p;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.emplace_back(p, size_t(n));
        p += n;
    }
    return out;
}

// Copies delivered (the build's data.mdb) to path and fills it.
inline bool Make(const QString& delivered, const QString& path, int reports) {
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    if (!QFile::copy(delivered, path + ".part")) return false;
    QFile::setPermissions(path + ".part", QFile::ReadOwner | QFile::WriteOwner);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((path + ".part").toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    QElapsedTimer t;
    t.start();
    std::printf("making %d reports over %d days in %s ...\n", reports, Days(), qPrintable(path));
    std::fflush(stdout);
    bool ok = exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-400000;");
    // The indexes are made again once the rows are in: much faster than
    // keeping them up to date row by row.
    std::vector<QString> indexes, names;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select name, sql from sqlite_master where type='index' and tbl_name='reports' "
                               "and sql is not null", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            indexes.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
            names.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        }
        sqlite3_finalize(st);
    }
    for (const QString& n : names) ok = ok && exec(db, "drop index " + n);
    sqlite3_stmt* ins = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "insert into reports (brname, sex, age, ageunit, bedid, sectionoffice, utpatientid, "
                                  "inpatientid, pgdate, rpdate, pgdr, rpdr, facility, times, part, checktechnique, "
                                  "checkname, checksymptom, checkconclusion, obligate1, obligate2, obligate3, obligate4, "
                                  "obligate5, picref1, picref2, picref3, picref4, picjpg1, picjpg2, picjpg3, picjpg4, "
                                  "obligate6, obligate8) values (?1, ?2, ?3, '岁', ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10, "
                                  "'DR', ?11, ?12, 'DR', ?13, ?14, ?15, 1, ?16, ?17, '阴性', ?18, ?19, ?19, ?19, ?19, "
                                  "?20, ?20, ?20, ?20, 0, 'Y')",
                                  -1, &ins, nullptr) == SQLITE_OK;
    std::mt19937_64 rng(20261213);
    auto below = [&rng](size_t n) { return size_t(rng() % n); };
    const std::vector<std::string> given = characters(GivenChars);
    constexpr size_t surnameCount = sizeof Surnames / sizeof *Surnames;
    // A picture of a report: about 9 KB of JPEG-like bytes.
    std::string picture(9000, '\0');
    for (char& c : picture) c = char(rng() & 0xFF);
    std::string name, finding, conclusion, part, exam, text[8];
    ok = ok && exec(db, "begin");
    for (int i = 0; ok && i < reports; ++i) {
        // A surname: the first ten a third of the time, then the first
        // thirty, then any.
        const size_t roll = below(3);
        name = Surnames[below(roll == 0 ? 10 : roll == 1 ? 30 : surnameCount)];
        name += given[below(given.size())];
        if (below(3) != 0) name += given[below(given.size())];
        finding.clear();
        const size_t findingChars = 100 + below(401);
        while (finding.size() / 3 < findingChars) finding += FindingSentences[below(std::size(FindingSentences))];
        conclusion.clear();
        for (size_t k = 0, n = 1 + below(3) + (below(4) == 0 ? 1 : 0); k < n; ++k) {
            if (k) conclusion += " ";
            conclusion += std::to_string(k + 1) + "、";
            conclusion += ConclusionSentences[below(std::size(ConclusionSentences))];
        }
        part = Parts[below(std::size(Parts))];
        exam = part + Views[below(std::size(Views))];
        if (below(8) == 0) {
            const char* second = Parts[below(std::size(Parts))];
            part += std::string(",") + second;
            exam += std::string("、") + second + Views[below(std::size(Views))];
        }
        const QDate day = First.addDays(qint64(i) * Days() / reports);
        text[0] = day.toString(Qt::ISODate).toStdString();
        text[1] = "139" + std::to_string(10000000 + below(90000000));
        text[2] = "ZY" + std::to_string(1000000 + i);
        text[3] = std::to_string(1 + below(60)) + "床";
        text[4] = "MZ" + std::to_string(2000000 + i);
        char xray[16];
        std::snprintf(xray, sizeof xray, "X%07d", i + 1);
        text[5] = xray;
        text[6] = "CR/" + std::to_string(i) + "/1/" + xray + "|1";
        auto bind = [&ins](int k, const std::string& s) {
            sqlite3_bind_text(ins, k, s.data(), int(s.size()), SQLITE_STATIC);
        };
        bind(1, name);
        sqlite3_bind_text(ins, 2, below(2) ? "男" : "女", -1, SQLITE_STATIC);
        sqlite3_bind_int(ins, 3, int(1 + below(90)));
        bind(4, text[1]);
        sqlite3_bind_text(ins, 5, Departments[below(std::size(Departments))], -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 6, Doctors[below(std::size(Doctors))], -1, SQLITE_STATIC);
        bind(7, text[2]);
        bind(8, text[0]);
        sqlite3_bind_text(ins, 9, Radiologists[below(std::size(Radiologists))], -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 10, Radiologists[below(std::size(Radiologists))], -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 11, 30 + double(below(340)) * 0.5);
        bind(12, part);
        bind(13, exam);
        bind(14, finding);
        bind(15, conclusion);
        bind(16, text[3]);
        bind(17, text[4]);
        bind(18, text[5]);
        // One report in twenty carries its four pictures.
        if (i % 20 == 7) {
            bind(19, text[6]);
            sqlite3_bind_blob(ins, 20, picture.data(), int(picture.size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_null(ins, 19);
            sqlite3_bind_null(ins, 20);
        }
        if (sqlite3_step(ins) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            ok = false;
        }
        sqlite3_reset(ins);
        if (i % 100000 == 99999) {
            std::printf("  %d reports, %.0f s\n", i + 1, t.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    sqlite3_finalize(ins);
    for (const QString& sql : indexes) ok = ok && exec(db, sql);
    ok = ok && exec(db, "commit") && exec(db, "PRAGMA journal_mode=DELETE");
    sqlite3_close(db);
    ok = ok && QFile::rename(path + ".part", path);
    std::printf("made %d reports over %d days in %.1f s (%.2f GB)\n", reports, Days(), t.elapsed() / 1000.0,
                QFileInfo(path).size() / 1e9);
    return ok;
}

// The folder under the build where the filled database of that many reports
// is kept between runs.
inline QString KeptFolder(int reports) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../bench-data/reports-%1-v%2").arg(reports).arg(FillVersion));
}

// The start of a query benchmark: its options read (--reports, --runs,
// --keep), then the program working in its folder (by default kept under
// the build) on a database of that many reports, made there when it is
// missing and given the indexes the program adds at its start, with the
// build's options.ini, its theme, every right and message boxes answered.
// ok is false when the database could not be made.
class Run {
public:
    explicit Run(const QCoreApplication& app) {
        QCommandLineParser p;
        p.addHelpOption();
        p.addOptions({{"reports", "Reports to make.", "n", "1000000"},
                      {"runs", "Timed runs of each measurement.", "n", "9"},
                      {"keep", "Keep the filled database in this folder (reused when present).", "dir"}});
        p.process(app);
        reports = p.value("reports").toInt();
        runs = std::max(3, p.value("runs").toInt());
        folder = p.isSet("keep") ? p.value("keep") : KeptFolder(reports);
        QDir().mkpath(folder + "/img");
        dbPath = folder + "/data.mdb";
        if (!QFile::exists(dbPath) && !Make(QCoreApplication::applicationDirPath() + "/data.mdb", dbPath, reports))
            return;
        Bench::CopyDelivered("options.ini", folder);
        Bench::OpenProgramFolder(folder);
        const QStringList made = Startup::AddMissingIndexes();
        if (!made.isEmpty()) std::printf("indexes added: %s\n", qPrintable(made.join(", ")));
        MsgBoxTest::Install();
        Mmain::LoadTheme();
        for (auto& r : Mmain::UserRights) r = true;
        ok = true;
    }
    int reports = 0, runs = 0;
    QString folder, dbPath;
    bool ok = false;
};

// Each value as the text it is bound as.
inline QStringList TextParams(const QVariantList& params) {
    QStringList l;
    for (const QVariant& v : params) l << v.toString();
    return l;
}

struct Timing {
    double form, bare;
};

// The medians of `runs` runs of the form's step and of the bare query, taken
// in turn; a first run of both, not counted, warms the caches.
inline Timing FormAgainstBare(int runs, const std::function<void()>& form, const std::function<double()>& bare) {
    std::vector<double> f, b;
    for (int i = 0; i < runs + 1; ++i) {
        const double ms = Bench::TimeMs(form);
        const double bm = bare();
        if (i > 0) f.push_back(ms), b.push_back(bm);
    }
    return {Bench::Median(f), Bench::Median(b)};
}

using Bench::Median;
}
