// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/ArchiveCopy.h"
#include "archive/ArchiveLocation.h"
#include "archive/DatabaseConnection.h"
#include "archive/Recordset.h"
#include "archive/StudentTable.h"
#include "exchange/DatabaseAdminWindow.h"
#include "formats/Gbk.h"
#include "formats/workbook/Workbook.h"
#include "formats/workbook/ZipPackage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Controls.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TestServices.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

#include <unistd.h>

namespace {

struct Admin {
    TestFolder folder;
    TestServices services;
    std::unique_ptr<DatabaseAdminWindow> window;

    Admin()
    {
        services.context.appFolder = folder.path();
        folder.addClasses({"七(1)班", "七(2)班"});
        folder.addStudents({{"张三", "七(1)班", "001", jpegBytes(8, 8)}, {"李四", "七(2)班", "002", {}}});
        open();
    }
    void open() { window = std::make_unique<DatabaseAdminWindow>(services.context); }
    void click(const char* button, const QList<std::optional<QString>>& entries = {})
    {
        for (const auto& entry : entries)
            services.dialogs.textAnswers.enqueue(entry);
        control<QPushButton>(*window, button)->click();
    }
    QStringList messages() const { return services.dialogs.messages(); }
    QStringList backups() const { return QDir(folder.path() + "/DB/备份").entryList({"*.mdb"}, QDir::Files); }
    QString administratorPassword() const
    {
        DatabaseConnection db;
        db.openDatabaseFile(folder.databaseFile());
        Recordset r;
        r.attach(db);
        r.open(StudentTable::selectAdministrator);
        return r.recordCount() ? r.readText(u"密码") : QStringLiteral("<none>");
    }
};

int rowsOf(const QString& databaseFile, const QString& sql)
{
    DatabaseConnection db;
    if (!db.openDatabaseFile(databaseFile))
        return -1;
    Recordset r;
    r.attach(db);
    r.open(sql);
    return r.recordCount();
}

const QString wrongPassword = QStringLiteral("密码不正确，不能执行此操作！！");

// A cell's text, its style's horizontal alignment and its column's width, from the sheet XML.
struct SheetLook {
    QMap<QString, QString> alignment; // cell reference → "center" or ""
    QMap<int, double> widths;         // 1-based column → width
};

SheetLook lookOf(const QByteArray& workbook)
{
    ZipPackage package;
    QString error;
    if (!package.open(workbook, &error))
        return {};
    QStringList xfAlignment;
    QXmlStreamReader styles(package.read("xl/styles.xml").value_or(QByteArray()));
    bool inCellXfs = false;
    while (!styles.atEnd()) {
        styles.readNext();
        if (styles.isStartElement() && styles.name() == u"cellXfs")
            inCellXfs = true;
        else if (styles.isEndElement() && styles.name() == u"cellXfs")
            inCellXfs = false;
        else if (inCellXfs && styles.isStartElement() && styles.name() == u"xf")
            xfAlignment << QString();
        else if (inCellXfs && styles.isStartElement() && styles.name() == u"alignment")
            xfAlignment.last() = styles.attributes().value("horizontal").toString();
    }
    SheetLook look;
    QXmlStreamReader sheet(package.read("xl/worksheets/sheet1.xml").value_or(QByteArray()));
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (sheet.isStartElement() && sheet.name() == u"col") {
            for (int c = sheet.attributes().value("min").toInt();
                 c <= sheet.attributes().value("max").toInt(); ++c)
                look.widths[c] = sheet.attributes().value("width").toDouble();
        } else if (sheet.isStartElement() && sheet.name() == u"c") {
            look.alignment[sheet.attributes().value("r").toString()] =
                xfAlignment.value(sheet.attributes().value("s").toInt());
        }
    }
    return look;
}

} // namespace

class DatabaseAdminTest : public QObject {
    Q_OBJECT

private slots:
    void windowLayout();
    void rebuildWithTheDefaultPassword();
    void wrongPasswordChangesNothing_data();
    void wrongPasswordChangesNothing();
    void rebuildRefusedWithoutBackup();
    void rebuildRefusesAnotherProgramsDatabase();
    void backupRemovesLeftoversOfKilledBackups();
    void changedPasswordHoldsAtOnce();
    void mismatchedConfirmationKeepsThePassword();
    void emptyAdministratorTableKeepsAChange();
    void exportWritesEveryRecord();
    void exportNeedsASpreadsheetProgram();
    void serverTakenOnlyAfterAConnectionTest();
    void rebuildOnServerKeepsAFileBackup();

private:
    QString serverArchive();
    std::unique_ptr<PostgresServer> m_server;
};

// A database on a server started for these tests, with the archive's tables when asked.
QString DatabaseAdminTest::serverArchive()
{
    if (!m_server)
        m_server = std::make_unique<PostgresServer>();
    if (!m_server->isRunning())
        qFatal("no server: %s", qPrintable(m_server->error()));
    return m_server->createDatabase();
}

void DatabaseAdminTest::serverTakenOnlyAfterAConnectionTest()
{
    Admin a;
    QVERIFY(control<QLabel>(*a.window, "标签6")->text().startsWith("数据库（文件）："));
    QVERIFY(control<QLabel>(*a.window, "标签6")->text().endsWith("学生信息.mdb"));

    const QString empty = serverArchive();
    const QString unreachable =
        m_server->uri("archive").replace(QStringLiteral("host="), QStringLiteral("host=/nowhere"));
    struct Attempt {
        QString address;
        QString says;
    };
    const QList<Attempt> refused{
        {unreachable, "没有更换数据库：连接不上数据库服务器："},
        {empty, "没有更换数据库：数据库里没有“学生”表"},
        {"postgresql://li:secret@db.school/qinghe", "没有更换数据库：地址里不能有密码"},
        {"mysql://db.school/qinghe", "没有更换数据库：数据库服务器的地址应以 postgresql:// 开头"}};
    for (const Attempt& attempt : refused) {
        a.services.dialogs.shown.clear();
        a.click("按钮4", {QString("514"), attempt.address});
        QVERIFY2(a.messages().value(0).startsWith(attempt.says), qPrintable(a.messages().value(0)));
        QCOMPARE(ArchiveLocation::of(a.folder.path()), a.folder.databaseFile());
    }
    a.services.dialogs.shown.clear();
    a.click("按钮4", {QString("515")});
    QCOMPARE(a.messages(), QStringList({wrongPassword}));

    DatabaseConnection server;
    QString error;
    QVERIFY(server.openLocation(empty));
    QVERIFY(ArchiveCopy::createTables(server, &error));
    a.services.dialogs.shown.clear();
    a.click("按钮4", {QString("514"), empty});
    QVERIFY2(a.messages().value(0).startsWith("连接成功，已改用服务器数据库："),
             qPrintable(a.messages().value(0)));
    QCOMPARE(ArchiveLocation::of(a.folder.path()), empty);
    a.open();
    QCOMPARE(control<QLabel>(*a.window, "标签6")->text(), "数据库（服务器）：" + empty);
    QCOMPARE(a.services.context.administratorPassword, QString("514")); // read from the server

    // An empty address goes back to the file.
    a.services.dialogs.shown.clear();
    a.click("按钮4", {QString("514"), QString()});
    QVERIFY(a.messages().value(0).startsWith("已改用数据库文件："));
    QCOMPARE(ArchiveLocation::of(a.folder.path()), a.folder.databaseFile());
}

void DatabaseAdminTest::rebuildOnServerKeepsAFileBackup()
{
    Admin a;
    const QString uri = serverArchive();
    ArchiveCopy::Counts counts;
    QString error;
    QVERIFY2(ArchiveCopy::copy(a.folder.databaseFile(), uri, &counts, &error), qPrintable(error));
    QVERIFY(ArchiveLocation::setServer(a.folder.path(), uri, &error));
    a.open();
    a.click("按钮2", {QString("514")});
    QVERIFY2(a.messages().value(0).startsWith("重建数据库成功！"), qPrintable(a.messages().value(0)));
    QCOMPARE(rowsOf(a.folder.databaseFile(), StudentTable::selectAll), 0); // the server's table
    QCOMPARE(rowsOf(a.folder.databaseFile(), StudentTable::selectClasses), 2);
    const QStringList backups = a.backups();
    QCOMPARE(backups.size(), 1);
    QVERIFY(ArchiveLocation::setServer(a.folder.path(), {}, &error));
    QCOMPARE(rowsOf(a.folder.path() + "/DB/备份/" + backups[0], StudentTable::selectAll), 2);
}

void DatabaseAdminTest::windowLayout()
{
    Admin a;
    QCOMPARE(a.window->windowTitle(), QString("数据库管理"));
    QCOMPARE(a.window->size(), QSize(321, 248));
    QCOMPARE(control<QGroupBox>(*a.window, "分组框2")->geometry(), QRect(16, 8, 280, 200));
    QCOMPARE(control<QPushButton>(*a.window, "按钮2")->geometry(), QRect(19, 40, 69, 24));
    QCOMPARE(control<QPushButton>(*a.window, "按钮3")->text(), QString("修改密码"));
    QCOMPARE(control<QPushButton>(*a.window, "按钮1")->geometry(), QRect(184, 40, 80, 24));
    QCOMPARE(control<QLabel>(*a.window, "标签4")->text(), QString("管理员默认密码：514"));
    QVERIFY(control<QLabel>(*a.window, "标签5")->text().startsWith("  重建数据库，谨慎操作"));
    QCOMPARE(a.services.context.administratorPassword, QString("514"));
}

void DatabaseAdminTest::rebuildWithTheDefaultPassword()
{
    Admin a;
    a.click("按钮2", {QString("514")});
    QCOMPARE(a.services.dialogs.shown.first().kind, QString("password"));
    const QStringList messages = a.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("重建数据库成功！"), qPrintable(messages[0]));
    QCOMPARE(a.services.dialogs.last().title, QString());

    QCOMPARE(rowsOf(a.folder.databaseFile(), StudentTable::selectAll), 0);
    QCOMPARE(rowsOf(a.folder.databaseFile(), StudentTable::selectClasses), 2);
    const QStringList backups = a.backups();
    QCOMPARE(backups.size(), 1);
    QVERIFY(messages[0].contains(backups[0]));
    QCOMPARE(rowsOf(a.folder.path() + "/DB/备份/" + backups[0], StudentTable::selectAll), 2);

    // New records count from 1 again.
    QCOMPARE(a.folder.addStudents({{"王五", "七(1)班", "003", {}}}), QList<int>({1}));
}

void DatabaseAdminTest::wrongPasswordChangesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("rebuild") << "按钮2";
    QTest::newRow("change password") << "按钮3";
}

void DatabaseAdminTest::wrongPasswordChangesNothing()
{
    QFETCH(QString, button);
    Admin a;
    a.click(button.toUtf8().constData(), {QString("515")});
    QCOMPARE(a.messages(), QStringList({wrongPassword}));
    QCOMPARE(a.services.dialogs.last().icon, MessageIcon::Warning);
    QCOMPARE(rowsOf(a.folder.databaseFile(), StudentTable::selectAll), 2);
    QCOMPARE(a.administratorPassword(), QString("514"));
    QVERIFY(a.backups().isEmpty());

    // A cancelled entry is no attempt.
    a.click(button.toUtf8().constData(), {std::nullopt});
    QCOMPARE(a.messages(), QStringList({wrongPassword}));
}

void DatabaseAdminTest::rebuildRefusedWithoutBackup()
{
    Admin a;
    QFile blocker(a.folder.path() + "/DB/备份");
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the backup folder goes
    blocker.close();
    a.click("按钮2", {QString("514")});
    QVERIFY2(a.messages().value(0).startsWith("数据库没有重建："), qPrintable(a.messages().value(0)));
    QCOMPARE(rowsOf(a.folder.databaseFile(), StudentTable::selectAll), 2);
}

// Not the student archive: nothing is asked, backed up or written, whatever password is given.
void DatabaseAdminTest::rebuildRefusesAnotherProgramsDatabase()
{
    TestFolder folder(false);
    DatabaseConnection other;
    QVERIFY(other.createInMemory());
    QVERIFY(other.execute("CREATE TABLE bookmarks(url TEXT)"));
    QByteArray bytes = other.fileBytes();
    bytes[18] = bytes[19] = 1; // its own journal mode
    writeTestFile(folder.databaseFile(), bytes);

    TestServices services;
    services.context.appFolder = folder.path();
    DatabaseAdminWindow window(services.context);
    services.dialogs.textAnswers.enqueue(QString());
    control<QPushButton>(window, "按钮2")->click();
    QCOMPARE(services.dialogs.shown.size(), 1);
    QCOMPARE(services.dialogs.shown[0].kind, QString("message"));
    QVERIFY2(services.dialogs.shown[0].text.startsWith("数据库没有重建：数据库文件里没有“学生”表"),
             qPrintable(services.dialogs.shown[0].text));
    QCOMPARE(fileBytes(folder.databaseFile()), bytes);
    QCOMPARE(QDir(folder.path() + "/DB").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"学生信息.mdb"}));
}

void DatabaseAdminTest::backupRemovesLeftoversOfKilledBackups()
{
    Admin a;
    const QString backups = a.folder.path() + "/DB/备份/";
    QVERIFY(QDir().mkpath(backups));
    const pid_t gone = startChild([] { return true; });
    QCOMPARE(waitForChild(gone), 0);
    const QString dead = QString(".学生信息-20260101-080000.mdb.%1.k3x9q2ab.part").arg(gone);
    const QString live = QString(".学生信息-20260101-090000.mdb.%1.p0w8e7rt.part").arg(getppid());
    for (const QString& name : {dead, dead + "-journal", live})
        writeTestFile(backups + name, noiseBytes(5000, 3));
    a.click("按钮2", {QString("514")});
    QVERIFY2(a.messages().value(0).startsWith("重建数据库成功！"), qPrintable(a.messages().value(0)));
    QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({live}) + a.backups());
}

void DatabaseAdminTest::changedPasswordHoldsAtOnce()
{
    Admin a;
    a.click("按钮3", {QString("514"), QString("Abc"), QString("Abc")});
    QCOMPARE(a.messages(), QStringList({"密码修改成功！"}));
    QStringList prompts;
    for (const ShownDialog& d : a.services.dialogs.shown)
        prompts << d.text;
    QCOMPARE(prompts.mid(0, 3), QStringList({"请输入旧密码", "请输入新密码", "请确认新密码"}));
    QCOMPARE(a.administratorPassword(), QString("Abc"));
    QCOMPARE(control<QLabel>(*a.window, "标签4")->text(), QString("管理员默认密码：514"));

    a.click("按钮2", {QString("514")});
    QCOMPARE(a.messages().last(), wrongPassword);
    a.click("按钮2", {QString("abc")}); // compared exactly
    QCOMPARE(a.messages().last(), wrongPassword);
    QCOMPARE(rowsOf(a.folder.databaseFile(), StudentTable::selectAll), 2);
    a.click("按钮2", {QString("Abc")});
    QVERIFY(a.messages().last().startsWith("重建数据库成功！"));

    // A new opening reads the changed password.
    a.open();
    QCOMPARE(a.services.context.administratorPassword, QString("Abc"));
}

void DatabaseAdminTest::mismatchedConfirmationKeepsThePassword()
{
    Admin a;
    a.click("按钮3", {QString("514"), QString("new"), QString("neu")});
    QCOMPARE(a.messages(), QStringList({"两次密码不一致，不能执行此操作！！"}));
    QCOMPARE(a.administratorPassword(), QString("514"));
    a.click("按钮2", {QString("514")});
    QVERIFY(a.messages().last().startsWith("重建数据库成功！"));
}

void DatabaseAdminTest::emptyAdministratorTableKeepsAChange()
{
    Admin a;
    a.folder.execute("DELETE FROM 管理员");
    a.open();
    QCOMPARE(a.services.context.administratorPassword, QString());
    a.click("按钮3", {QString(), QString("9"), QString("9")});
    QCOMPARE(a.messages(), QStringList({"密码修改成功！"}));
    QCOMPARE(a.administratorPassword(), QString("9"));
}

void DatabaseAdminTest::exportWritesEveryRecord()
{
    Admin a;
    const QByteArray remarks = gbk::encode(u"班长\r\n喜欢画画");
    a.folder.execute("UPDATE 学生 SET 性别='男', 出生年月='2011.5', 住址='城关镇1号', 电话='013800138000', "
                     "选项='三好学生', 简介=X'"
                     + QString::fromLatin1(remarks.toHex()) + "' WHERE 姓名='张三'");
    a.open();
    a.click("按钮1");
    a.click("按钮1");
    QCOMPARE(a.messages(), QStringList());
    const QStringList opened = a.services.shell.openedFiles;
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[0] != opened[1]);

    QByteArray workbooks[2];
    for (int i = 0; i < 2; ++i) {
        QFile file(opened[i]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        workbooks[i] = file.readAll();
        file.remove();
    }
    WorksheetCells sheet, again;
    QString error;
    QVERIFY2(Workbook::readSheet(workbooks[0], {}, &sheet, &error), qPrintable(error));
    QVERIFY(Workbook::readSheet(workbooks[1], {}, &again, &error));
    QCOMPARE(again.rows, sheet.rows);
    QCOMPARE(sheet.rows.size(), size_t(3));
    QCOMPARE(QStringList(sheet.rows[0].begin(), sheet.rows[0].end()),
             QStringList({"姓名", "班级", "编号", "性别", "出生年月", "家庭住址", "电话", "简介", "选项"}));
    QCOMPARE(QStringList(sheet.rows[1].begin(), sheet.rows[1].end()),
             QStringList({"张三", "七(1)班", "001", "男", "2011.5", "城关镇1号", "013800138000",
                          "班长\n喜欢画画", "三好学生"}));
    QCOMPARE(sheet.text(2, 0), QString("李四"));

    const SheetLook look = lookOf(workbooks[0]);
    for (const char* cell : {"A1", "B1", "C1", "F1", "I1", "A2", "D2", "E3"})
        QCOMPARE(look.alignment.value(cell), QString("center"));
    for (const char* cell : {"B2", "C2", "F2", "G3", "H2"})
        QCOMPARE(look.alignment.value(cell), QString());
    // Widths carry the spreadsheet's padding on top of the characters asked for.
    QCOMPARE(look.widths.keys(), QList<int>({3, 6, 7}));
    QVERIFY(qAbs(look.widths[3] - 15.71) < 0.01);
    QVERIFY(qAbs(look.widths[6] - 40.71) < 0.01);
    QVERIFY(qAbs(look.widths[7] - 15.71) < 0.01);
}

void DatabaseAdminTest::exportNeedsASpreadsheetProgram()
{
    Admin a;
    a.services.shell.programTypes.clear();
    a.click("按钮1");
    QCOMPARE(a.messages(), QStringList({"你没有安装EXCEL程序，请安装后再查看"}));
    QCOMPARE(a.services.dialogs.last().title, QString());
    QVERIFY(a.services.shell.openedFiles.isEmpty());
}

QTEST_MAIN(DatabaseAdminTest)
#include "tst_databaseadmin.moc"
