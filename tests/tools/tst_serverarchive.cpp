// SPDX-License-Identifier: GPL-3.0-or-later
// An archive on a PostgreSQL server started by the test: choosing it, setting it up, copying
// an archive to it and back, several stations at once, the server going away, and the web
// site served from it.
#include "archive/ArchiveCopy.h"
#include "archive/ArchiveLocation.h"
#include "archive/DatabaseConnection.h"
#include "archive/PostgresSession.h"
#include "archive/Recordset.h"
#include "archive/StudentTable.h"
#include "formats/Gbk.h"
#include "records/Numbering.h"
#include "server/engine/FormData.h"
#include "tests/support/AspProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TestFolder.h"
#include "web/SitePages.h"

#include <httplib.h>

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

QString runProgram(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// Every table of an archive as text, row by row in stored order, photos as a checksum of
// their bytes: two archives with the same dump hold the same data.
QStringList dump(const QString& location)
{
    DatabaseConnection connection;
    if (!connection.openLocation(location))
        return {QStringLiteral("cannot open: ") + connection.lastError()};
    QStringList lines;
    for (const QString& table : {QStringLiteral("学生"), QStringLiteral("设置"), QStringLiteral("管理员")}) {
        Recordset records;
        records.attach(connection);
        records.open(QStringLiteral("select * from ") + table);
        for (records.moveFirst(); !records.atEnd(); records.moveNext()) {
            QStringList fields{table};
            for (int f = 0; f < records.fieldCount(); ++f) {
                const QString name = records.fieldName(f);
                const QVariant value = records.readValue(name);
                fields << name + u'='
                              + (!value.isValid() ? QStringLiteral("NULL")
                                 : records.isByteField(name)
                                     ? QString::number(qChecksum(records.readBytes(name))) + u'/'
                                           + QString::number(records.readBytes(name).size())
                                     : records.readText(name));
            }
            lines << fields.join(u'|');
        }
    }
    return lines;
}

int countStudents(const QString& location)
{
    DatabaseConnection connection;
    connection.openLocation(location);
    Recordset records;
    records.attach(connection);
    records.open(StudentTable::selectAll);
    return records.recordCount();
}

bool saveStudent(Recordset& records, const QString& name, const QString& className, const QByteArray& photo)
{
    return records.addNew() && records.writeText(u"姓名", name) && records.writeText(u"班级", className)
           && records.writeText(u"性别", QStringLiteral("男")) && records.writeBytes(u"照片", photo)
           && records.update();
}

std::string form(const QList<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields)
        body += (body.isEmpty() ? "" : "&") + asp::urlEncode(name) + '=' + asp::urlEncode(value);
    return body.toStdString();
}

} // namespace

class ServerArchiveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void statementsInTheServersWords_data();
    void statementsInTheServersWords();
    void archiveChosenPerFolder();
    void setUpCreatesTablesOnlyOnce();
    void copyFileToServerAndBack();
    void copyNeverOverwrites();
    void serverStoppedDuringSave();
    void stationsSaveAndNumberAtOnce();
    void webSiteServedFromServer();
    void copiedIntoWhatInitdbLaysDown();
    void textWithNulRefusedNotCut();

private:
    QString newArchive();
    std::unique_ptr<PostgresServer> m_server;
};

void ServerArchiveTest::initTestCase()
{
    m_server = std::make_unique<PostgresServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->error()));
}

void ServerArchiveTest::cleanupTestCase() { m_server.reset(); }

QString ServerArchiveTest::newArchive()
{
    const QString uri = m_server->createDatabase();
    DatabaseConnection connection;
    QString error;
    if (uri.isEmpty() || !connection.openLocation(uri) || !ArchiveCopy::createTables(connection, &error))
        qFatal("no server archive: %s %s", qPrintable(m_server->error()), qPrintable(error));
    return uri;
}

void ServerArchiveTest::statementsInTheServersWords_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("student table")
        << StudentTable::createStudents
        << "CREATE TABLE 学生(id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
           "姓名 text,编号 text,班级 text,照片 bytea,性别 text,住址 text,电话 text,"
           "简介 bytea,出生年月 text,选项 text)";
    QTest::newRow("table without id gets a hidden key")
        << StudentTable::createClasses
        << "CREATE TABLE 设置(单位 text,帐号 text,密码 text,qinghe_row bigint GENERATED ALWAYS AS IDENTITY "
           "PRIMARY KEY)";
    QTest::newRow("sized text and memo")
        << "create table t(id counter, a varchar(50), b memo)"
        << "create table t(id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
           "a text, b text)";
    QTest::newRow("queries pass unchanged") << "select * from 学生 where 编号='1'or 姓名='1'"
                                            << "select * from 学生 where 编号='1'or 姓名='1'";
    QTest::newRow("brackets are quoted names") << "select [姓名] from [学生]"
                                               << "select \"姓名\" from \"学生\"";
    QTest::newRow("brackets inside values stay") << "select * from 学生 where 班级='[初三]'''"
                                                 << "select * from 学生 where 班级='[初三]'''";
    QTest::newRow("type words inside values stay") << "update 学生 set 住址='varchar OLEOBJECT'"
                                                   << "update 学生 set 住址='varchar OLEOBJECT'";
    QTest::newRow("sqlite pragma is nothing") << "PRAGMA mmap_size=268435456"
                                              << "";
}

void ServerArchiveTest::statementsInTheServersWords()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(postgresStatement(sql), expected);
}

void ServerArchiveTest::archiveChosenPerFolder()
{
    TestFolder folder;
    const QString uri = m_server->uri(QStringLiteral("archive"));
    QCOMPARE(ArchiveLocation::of(folder.path()), folder.databaseFile());

    // A password is never stored in sys.ini.
    QString error;
    QVERIFY(!ArchiveLocation::setServer(folder.path(), "postgresql://li:secret@db.school/qinghe", &error));
    QVERIFY(error.contains(QStringLiteral(".pgpass")));
    QVERIFY(
        !ArchiveLocation::setServer(folder.path(), "postgresql://db.school/qinghe?password=secret", &error));
    QVERIFY(!ArchiveLocation::setServer(folder.path(), "//db.school/qinghe", &error));
    QCOMPARE(ArchiveLocation::of(folder.path()), folder.databaseFile());

    QVERIFY(ArchiveLocation::setServer(folder.path(), uri, &error));
    QCOMPARE(ArchiveLocation::of(folder.path()), uri);
    QCOMPARE(ArchiveLocation::serverFor(folder.databaseFile()), uri);
    // Only the folder's archive moves; another file of the same folder stays a file.
    QCOMPARE(ArchiveLocation::serverFor(folder.path() + "/DB/备份/学生信息.mdb"), QString());
    QCOMPARE(ArchiveLocation::serverFor(folder.path() + "/DB/其他.mdb"), QString());

    // The environment wins over sys.ini.
    qputenv("QINGHE_DATABASE", "postgresql:///other?host=/nowhere");
    QCOMPARE(ArchiveLocation::of(folder.path()), QString("postgresql:///other?host=/nowhere"));
    qunsetenv("QINGHE_DATABASE");

    QVERIFY(ArchiveLocation::setServer(folder.path(), {}, &error));
    QCOMPARE(ArchiveLocation::of(folder.path()), folder.databaseFile());
}

void ServerArchiveTest::setUpCreatesTablesOnlyOnce()
{
    const QString uri = m_server->createDatabase();
    int code = 0;
    QString output = runProgram(QStringLiteral(QINGHE_INITDB), {"--server", uri}, &code);
    QVERIFY2(code == 0, qPrintable(output));
    DatabaseConnection connection;
    QVERIFY(connection.openLocation(uri, QStringLiteral("学生")));
    Recordset records;
    records.attach(connection);
    QVERIFY(records.open(StudentTable::selectAdministrator));
    QCOMPARE(records.recordCount(), 1);
    QCOMPARE(records.readText(u"密码"), StudentTable::defaultAdministratorPassword);
    QVERIFY(records.open(StudentTable::selectAll));
    QVERIFY(saveStudent(records, "留下", "一班", jpegBytes(10, 10)));

    // Run again: the tables and what is in them stay as they are.
    output = runProgram(QStringLiteral(QINGHE_INITDB), {"--server", uri}, &code);
    QCOMPARE(code, 0);
    QVERIFY(output.contains(QStringLiteral("已有表")));
    QCOMPARE(countStudents(uri), 1);

    output = runProgram(QStringLiteral(QINGHE_INITDB), {"--server", m_server->uri("nosuchdb")}, &code);
    QCOMPARE(code, 1);
    QVERIFY2(output.contains(QStringLiteral("连接不上数据库服务器：")), qPrintable(output));
}

void ServerArchiveTest::copyFileToServerAndBack()
{
    TestFolder folder;
    folder.addClasses({"一班", "O'Neil班"});
    folder.addStudents({{"张三", "一班", "001", jpegBytes(120, 160)},
                        {"李四", "O'Neil班", "002", noiseBytes(30000, 7)},
                        {"王五", "一班", "", {}}});
    // A gap in the ids, as deletions leave: the copy keeps every id.
    folder.execute("DELETE FROM 学生 WHERE 姓名='李四'");
    folder.addStudents({{"赵六", "一班", "004", noiseBytes(5000, 8)}});
    folder.execute("UPDATE 学生 SET 简介=X'B1B8D7A2005C27' WHERE 姓名='张三'");

    const QString uri = m_server->createDatabase();
    int code = 0;
    QString output =
        runProgram(QStringLiteral(QINGHE_PROGRAM), {"archive", "copy", folder.databaseFile(), uri}, &code);
    QVERIFY2(code == 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("学生 3 条，设置 2 条，管理员 1 条")), qPrintable(output));
    const QStringList original = dump(folder.databaseFile());
    QCOMPARE(original.size(), 6);
    QCOMPARE(dump(uri), original);

    // New students on the server get new ids, not the copied ones again.
    {
        DatabaseConnection connection;
        QVERIFY(connection.openLocation(uri));
        Recordset records;
        records.attach(connection);
        QVERIFY(records.open(StudentTable::selectAll));
        QVERIFY(saveStudent(records, "新生", "一班", {}));
        QCOMPARE(records.readInteger(u"id"), 5);
        records.deleteCurrent();
    }

    const QString back = folder.path() + "/back.mdb";
    output = runProgram(QStringLiteral(QINGHE_PROGRAM), {"archive", "copy", uri, back}, &code);
    QVERIFY2(code == 0, qPrintable(output));
    QCOMPARE(dump(back), original);
}

void ServerArchiveTest::copyNeverOverwrites()
{
    TestFolder folder;
    folder.addStudents({{"张三", "一班", "001", {}}});
    const QString uri = newArchive();
    {
        DatabaseConnection connection;
        QVERIFY(connection.openLocation(uri));
        Recordset records;
        records.attach(connection);
        QVERIFY(records.open(StudentTable::selectAll));
        QVERIFY(saveStudent(records, "服务器上的", "一班", {}));
    }
    const QStringList before = dump(uri);
    ArchiveCopy::Counts counts;
    QString error;
    QVERIFY(!ArchiveCopy::copy(folder.databaseFile(), uri, &counts, &error));
    QVERIFY2(error.contains(QStringLiteral("不会被覆盖")), qPrintable(error));
    QCOMPARE(dump(uri), before);
    // Nor onto a file that holds data.
    QVERIFY(!ArchiveCopy::copy(uri, folder.databaseFile(), &counts, &error));
    QCOMPARE(dump(folder.databaseFile()).size(), 2);
}

void ServerArchiveTest::serverStoppedDuringSave()
{
    const QString uri = newArchive();
    DatabaseConnection connection;
    QVERIFY(connection.openLocation(uri));
    Recordset records;
    records.attach(connection);
    QVERIFY(records.open(StudentTable::selectAll));
    QVERIFY(saveStudent(records, "之前", "一班", jpegBytes(20, 20)));

    // Half of a run stored, then the server goes away: none of the run may remain.
    QVERIFY(records.addNew());
    QVERIFY(records.writeText(u"姓名", "一半"));
    QVERIFY(records.addNew()); // the first record of the run is on the server, uncommitted
    QVERIFY(records.writeText(u"姓名", "另一半"));
    QVERIFY(records.writeBytes(u"照片", noiseBytes(30000, 3)));
    QVERIFY(m_server->stop());
    QVERIFY(!records.update());
    QVERIFY2(records.lastError().startsWith(QStringLiteral("连接不上数据库服务器：")),
             qPrintable(records.lastError()));
    // Every action says so while it is down, and the connection goes on.
    QVERIFY(!records.open(StudentTable::selectAll));
    QVERIFY(records.lastError().startsWith(QStringLiteral("连接不上数据库服务器：")));
    DatabaseConnection other;
    QVERIFY(!other.openLocation(uri));
    QVERIFY(other.lastError().startsWith(QStringLiteral("连接不上数据库服务器：")));
    QCOMPARE(other.lastErrorKind(), ErrorKind::ServerUnreachable);
    QCOMPARE(connection.lastErrorKind(), ErrorKind::ServerUnreachable);

    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    QCOMPARE(countStudents(uri), 1);
    // The same window saves again once the server is back.
    QVERIFY2(records.open(StudentTable::selectAll), qPrintable(records.lastError()));
    QVERIFY2(saveStudent(records, "之后", "一班", {}), qPrintable(records.lastError()));
    // A server restarted between two saves is no failure for the second.
    QVERIFY(m_server->stop());
    QVERIFY(m_server->start());
    QVERIFY2(saveStudent(records, "重启后", "一班", {}), qPrintable(records.lastError()));
    QVERIFY(records.deleteCurrent());

    // A transaction cut off before its commit stores nothing either.
    {
        DatabaseTransaction transaction(connection);
        QVERIFY(transaction.isActive());
        QVERIFY(records.open(StudentTable::selectAll));
        QVERIFY(records.writeText(u"编号", "1"));
        QVERIFY(records.moveNext());
        QVERIFY(m_server->stop());
        QVERIFY(m_server->start());
        QVERIFY(!records.writeText(u"编号", "2") || !records.update());
        QVERIFY(!transaction.commit());
        QVERIFY(connection.lastError().startsWith(QStringLiteral("连接不上数据库服务器：")));
        QCOMPARE(connection.lastErrorKind(), ErrorKind::ServerUnreachable);
    }
    QCOMPARE(dump(uri).filter(QStringLiteral("|编号=1|")).size(), 0);
    QVERIFY2(records.open(StudentTable::selectAll), qPrintable(records.lastError()));
    QCOMPARE(records.recordCount(), 2);
}

// Four stations save students with photos while a fifth numbers their class again and
// again: every save is there, and the numbers are the class's first students in stored
// order, each once, none skipped.
void ServerArchiveTest::stationsSaveAndNumberAtOnce()
{
    const QString uri = newArchive();
    constexpr int stations = 4;
    constexpr int perStation = 30;
    const QString className = QStringLiteral("高一(3)班");

    QList<pid_t> children;
    for (int s = 0; s < stations; ++s) {
        children << startChild([&uri, &className, s] {
            DatabaseConnection connection;
            if (!connection.openLocation(uri))
                return false;
            Recordset records;
            records.attach(connection);
            if (!records.open(StudentTable::selectClass(className)))
                return false;
            for (int i = 0; i < perStation; ++i) {
                if (!saveStudent(records, QStringLiteral("站%1-%2").arg(s).arg(i), className,
                                 noiseBytes(30000, quint32(s * 1000 + i))))
                    return false;
            }
            return true;
        });
    }
    const pid_t numbering = startChild([&uri, &className] {
        DatabaseConnection connection;
        if (!connection.openLocation(uri))
            return false;
        Recordset records;
        records.attach(connection);
        for (int round = 0; round < 15; ++round) {
            const QString query = StudentTable::selectClass(className);
            if (!records.open(query))
                return false;
            QStringList numbers;
            for (int i = 1; i <= records.recordCount(); ++i)
                numbers << studentNumber(u"2024", u"001", i);
            QString error;
            if (!writeStudentNumbers(connection, records, query, numbers, &error)) {
                qWarning("numbering failed: %s", qPrintable(error));
                return false;
            }
        }
        return true;
    });
    for (const pid_t child : children)
        QCOMPARE(waitForChild(child), 0);
    QCOMPARE(waitForChild(numbering), 0);

    DatabaseConnection connection;
    QVERIFY(connection.openLocation(uri));
    Recordset records;
    records.attach(connection);
    QVERIFY(records.open(StudentTable::selectClass(className)));
    QCOMPARE(records.recordCount(), stations * perStation);
    QSet<QString> names;
    QStringList numbers;
    int previousId = 0;
    bool numberedSoFar = true;
    for (; !records.atEnd(); records.moveNext()) {
        names << records.readText(u"姓名");
        QVERIFY(records.readInteger(u"id") > previousId);
        previousId = records.readInteger(u"id");
        const QString number = records.readText(u"编号");
        // Numbered students come first; students saved after the last numbering have none.
        if (number.isEmpty())
            numberedSoFar = false;
        else
            QVERIFY2(numberedSoFar, qPrintable(number));
        if (!number.isEmpty())
            numbers << number;
    }
    QCOMPARE(names.size(), stations * perStation);
    QVERIFY(!numbers.isEmpty());
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(numbers[i], studentNumber(u"2024", u"001", i + 1));
    // A photo saved by a station is the very bytes it sent.
    QVERIFY(records.open(QStringLiteral("select * from 学生 where 姓名='站2-17'")));
    QCOMPARE(records.readBytes(u"照片"), noiseBytes(30000, 2017));
}

void ServerArchiveTest::webSiteServedFromServer()
{
    const QString uri = newArchive();
    TestFolder folder(false);
    QString error;
    QVERIFY(ArchiveLocation::setServer(folder.path(), uri, &error));
    const QByteArray photo = jpegBytes(60, 80);
    {
        DatabaseConnection connection;
        QVERIFY(connection.openDatabaseFile(folder.databaseFile()));
        QVERIFY(DatabaseConnection::isServerLocation(connection.location()));
        Recordset records;
        records.attach(connection);
        QVERIFY(records.open(StudentTable::selectClasses));
        QVERIFY(records.addNew());
        QVERIFY(records.writeText(u"单位", "七(1)班"));
        QVERIFY(records.writeText(u"帐号", "zhang"));
        QVERIFY(records.writeText(u"密码", "pw1"));
        QVERIFY(records.update());
        QVERIFY(records.open(StudentTable::selectAll));
        QVERIFY(saveStudent(records, "张三", "七(1)班", photo));
        QVERIFY(saveStudent(records, "李四", "七(2)班", {}));
        QVERIFY(saveStudent(records, "王五", "七(1)班", {}));
    }
    const QString db = folder.path() + "/DB";
    for (const char* file : {"login.asp", "show.asp", "up.asp", "print.js"})
        QVERIFY(QFile::copy(QStringLiteral(QINGHE_SITE_FOLDER "/") + QLatin1String(file),
                            db + u'/' + QLatin1String(file)));
    QVERIFY(SitePages::write(folder.path(), SitePages::defaultTitle, SitePages::defaultOptions));
    QVERIFY(!QFile::exists(folder.databaseFile())); // nothing but the server holds the archive

    AspProcess asp(QStringLiteral(QINGHE_ASP_PROGRAM), db);
    QVERIFY(asp.port() > 0);
    httplib::Client client("127.0.0.1", asp.port());
    client.set_read_timeout(10);
    const auto index = client.Get("/");
    QVERIFY(index);
    QCOMPARE(index->status, 200);
    const QString page = gbk::decode(QByteArray::fromStdString(index->body));
    QVERIFY(page.contains(QStringLiteral("张三")));
    QVERIFY(!page.contains(QStringLiteral("李四")));
    const auto picture = client.Get("/show.asp?id=1");
    QVERIFY(picture);
    QCOMPARE(QByteArray::fromStdString(picture->body), photo);

    const auto login = client.Post("/login.asp", form({{"zh", "zhang"}, {"mm", "pw1"}, {"B1", "登陆"}}),
                                   "application/x-www-form-urlencoded");
    QVERIFY(login);
    QCOMPARE(login->status, 302);
    const std::string cookie = login->get_header_value("Set-Cookie");
    const httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))}};
    const auto saved = client.Post("/up.asp?id=1", headers,
                                   form({{"S1", "喜欢画画"},
                                         {"T4", "北京路 1 号"},
                                         {"T5", "13800000001"},
                                         {"D2", "三好学生"},
                                         {"B1", "提交"},
                                         {"T6", "张小三"},
                                         {"D1", "女"},
                                         {"T3", "2001.05"}}),
                                   "application/x-www-form-urlencoded");
    QVERIFY(saved);
    QCOMPARE(saved->status, 302);

    DatabaseConnection connection;
    QVERIFY(connection.openLocation(uri));
    Recordset records;
    records.attach(connection);
    QVERIFY(records.open(StudentTable::selectId(1)));
    QCOMPARE(records.readText(u"姓名"), QString("张小三"));
    QCOMPARE(records.readText(u"住址"), QString("北京路 1 号"));
    QCOMPARE(records.readText(u"选项"), QString("三好学生"));
    QCOMPARE(gbk::decode(records.readBytes(u"简介")), QString("喜欢画画"));
    QCOMPARE(records.readBytes(u"照片"), photo); // the edit leaves the photo alone

    // The server keeps the edited row elsewhere on its disk; the class page keeps the order.
    const QString after = gbk::decode(QByteArray::fromStdString(client.Get("/")->body));
    QVERIFY(after.indexOf(QStringLiteral("张小三")) >= 0);
    QVERIFY(after.indexOf(QStringLiteral("张小三")) < after.indexOf(QStringLiteral("王五")));
}

void ServerArchiveTest::copiedIntoWhatInitdbLaysDown()
{
    // The README's order: set up the server's tables, then move the archive there.
    TestFolder folder;
    folder.addClasses({"一班"});
    folder.addStudents({{"张三", "一班", "001", jpegBytes(40, 50)}, {"李四", "一班", "002", {}}});
    folder.execute("UPDATE 管理员 SET 密码='secret'");
    const QString uri = m_server->createDatabase();
    int code = 0;
    QString output = runProgram(QStringLiteral(QINGHE_INITDB), {"--server", uri}, &code);
    QVERIFY2(code == 0, qPrintable(output));
    output =
        runProgram(QStringLiteral(QINGHE_PROGRAM), {"archive", "copy", folder.databaseFile(), uri}, &code);
    QVERIFY2(code == 0, qPrintable(output));
    QCOMPARE(dump(uri), dump(folder.databaseFile()));

    // Once it holds the archive, a second copy is refused, the password row included.
    output =
        runProgram(QStringLiteral(QINGHE_PROGRAM), {"archive", "copy", folder.databaseFile(), uri}, &code);
    QCOMPARE(code, 1);
    QVERIFY2(output.contains(QStringLiteral("不会被覆盖")), qPrintable(output));
    const QString changed = m_server->createDatabase();
    runProgram(QStringLiteral(QINGHE_INITDB), {"--server", changed}, &code);
    QCOMPARE(code, 0);
    {
        DatabaseConnection connection;
        QVERIFY(connection.openLocation(changed));
        QVERIFY(connection.execute("UPDATE 管理员 SET 密码='changed'"));
    }
    output = runProgram(QStringLiteral(QINGHE_PROGRAM), {"archive", "copy", folder.databaseFile(), changed},
                        &code);
    QCOMPARE(code, 1);
    QVERIFY2(output.contains(QStringLiteral("“管理员”表里已有 1 条记录")), qPrintable(output));
}

void ServerArchiveTest::textWithNulRefusedNotCut()
{
    // A NUL came into the file archive by some other road (a roster cell, a tool).
    TestFolder folder;
    folder.addStudents({{"张三", "一班", "001", {}}, {"李四", "一班", "002", {}}});
    folder.execute("UPDATE 学生 SET 住址='北京路'||char(0)||'1 号' WHERE 姓名='李四'");
    const QString uri = m_server->createDatabase();
    int code = 0;
    const QString output =
        runProgram(QStringLiteral(QINGHE_PROGRAM), {"archive", "copy", folder.databaseFile(), uri}, &code);
    QCOMPARE(code, 1);
    QVERIFY2(output.contains(QStringLiteral("“学生”表第 2 行（id 2）的“住址”里有空字符（NUL）")),
             qPrintable(output));
    // Nothing of it was kept, and nothing with a NUL is stored by any other road either.
    DatabaseConnection connection;
    QVERIFY(connection.openLocation(uri));
    QVERIFY(!connection.tables().contains(QStringLiteral("学生")));
    QString error;
    QVERIFY(ArchiveCopy::createTables(connection, &error));
    Recordset records;
    records.attach(connection);
    QVERIFY(records.open(StudentTable::selectAll));
    QVERIFY(!saveStudent(records, QStringLiteral("王") + QChar(0) + QStringLiteral("五"), "一班", {}));
    QVERIFY2(records.lastError().contains(QStringLiteral("空字符")), qPrintable(records.lastError()));
    QCOMPARE(countStudents(uri), 0);
}

QTEST_GUILESS_MAIN(ServerArchiveTest)
#include "tst_serverarchive.moc"
