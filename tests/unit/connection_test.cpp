// File connections: connecting, locking, truncating, buffered writes and
// reads, and
// the failure raised for each refusal, on the system's own file calls.
#include "connectionFixture.h"
#include "failureTable.h"

namespace quorvet {
namespace {

// Exercises file connections through a unit's whole life: connecting, reading through a buffer,
// the write statement that first cuts the file, buffered writing, and disconnection. The injection
// object scripts refusals and limits for the file calls and logs what reached them, so the tests
// check the size and order of calls as well as the final file contents. Output waits in a
// 1024-byte buffer, so a refused write surfaces either during a statement, as category write, or
// at disconnection, as category close. The logs grow across connections, so a test that compares
// one inside a loop clears it each round.
TEST_F(ConnectionTest, MissingFileIsCreatedEmptyInWriteModeAndReadsAsEndAtOnce) {
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    EXPECT_EQ(injection.openedNew, std::vector<bool>{true});
    EXPECT_EQ(injection.openedWith, std::vector<FileAccess>{FileAccess::readWrite});
    // A file just created holds nothing to cut, so its connection starts with the cut already
    // marked as done.
    EXPECT_TRUE(connection.truncationDone);
    ASSERT_TRUE(fs::is_regular_file("quorvet.ent"));
    EXPECT_EQ(fs::file_size("quorvet.ent"), 0u);

    EXPECT_EQ(takeByte(connection), -1);
    // The attempt to read clears the mark even though it delivered nothing. A later write
    // statement would again have to settle where the file ends.
    EXPECT_FALSE(connection.truncationDone);
    EXPECT_EQ(takeByte(connection), -1);
    closeAllConnections();
    // Nothing was buffered, so closing makes no write call at all, not even one of zero bytes.
    EXPECT_TRUE(injection.writeSizes.empty());
    EXPECT_EQ(fs::file_size("quorvet.ent"), 0u);
}

TEST_F(ConnectionTest, ExistingFileKeepsItsContentsUntilTheFirstWriteStatement) {
    const std::string old = patternBytes(5000, 3);
    writeText("quorvet.txt", old);
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    EXPECT_EQ(injection.openedNew, std::vector<bool>{false});
    // An existing file starts with the cut still owed. Connecting alone must not destroy the old
    // text, since the run may fail before it writes anything.
    EXPECT_FALSE(connection.truncationDone);
    EXPECT_EQ(fileText("quorvet.txt"), old);

    beginWriteStatement(connection);
    // Nothing has been read, so the cut falls at offset 0 and all 5000 old bytes go before the
    // first new byte is even buffered.
    EXPECT_EQ(injection.truncatedAt, std::vector<std::int64_t>{0});
    EXPECT_EQ(fs::file_size("quorvet.txt"), 0u);
    EXPECT_TRUE(connection.truncationDone);
    appendBytes(connection, "new\r\n", 5);
    writeStatement(connection, "more\r\n");
    // The second statement must not cut again: that would drop output of the same connection that
    // had already reached the file.
    EXPECT_EQ(injection.truncatedAt.size(), 1u);
    disconnectFile(reportUnit);
    EXPECT_EQ(fileText("quorvet.txt"), "new\r\nmore\r\n");
}

TEST_F(ConnectionTest, CreatedFileIsNeverCut) {
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    writeStatement(connection, "abc");
    disconnectFile(reportUnit);
    // The mark set at creation spares the cut, so the first write statement makes no truncate
    // call.
    EXPECT_TRUE(injection.truncatedAt.empty());
    EXPECT_EQ(fileText("quorvet.txt"), "abc");
}

TEST_F(ConnectionTest, AccessFallsBackFromReadWriteToReadToWrite) {
    struct Case {
        FileError readWrite, read, write;
        std::vector<FileAccess> tried;  // the last one is granted
    };
    // The three refusals of a row apply to the read-write, read and write attempts in that order.
    // The first attempt that is not refused ends the search, so later entries are not consulted.
    const Case cases[] = {
        {FileError::none, FileError::none, FileError::none, {FileAccess::readWrite}},
        {FileError::accessDenied, FileError::none, FileError::none,
         {FileAccess::readWrite, FileAccess::read}},
        {FileError::accessDenied, FileError::accessDenied, FileError::none,
         {FileAccess::readWrite, FileAccess::read, FileAccess::write}},
    };
    writeText("quorvet.ent", "1\r\n");
    for (const Case& c : cases) {
        injection.openedWith.clear();
        injection.openRefusal[0] = c.readWrite;
        injection.openRefusal[1] = c.read;
        injection.openRefusal[2] = c.write;
        connect(parameterUnit, "quorvet.ent");
        EXPECT_EQ(injection.openedWith, c.tried);
        // Frees the unit, so that the next round connects it afresh and goes through the attempts
        // from the start.
        disconnectFile(parameterUnit);
    }
}

TEST_F(ConnectionTest, ThreeRefusedAttemptsFailWithTheLastRefusal) {
    injection.openRefusal[0] = FileError::notFound;
    injection.openRefusal[1] = FileError::notFound;
    // The refusals differ on purpose: the last one, not the two before it, decides the failure
    // number.
    injection.openRefusal[2] = FileError::accessDenied;
    RaisedFailure raised = failureOf([] { connectFile(reportUnit, " quorvet.txt "); });
    EXPECT_EQ(raised.category, FailureCategory::open);
    EXPECT_EQ(raised.number, 6414);
    // The failure carries the name without its surrounding blanks, as a successful connection
    // would store it.
    EXPECT_EQ(raised.fileName, "quorvet.txt");
    EXPECT_EQ(injection.openedWith.size(), 3u);
    // A failed connection must leave no entry behind, or the unit would look connected without an
    // open file.
    EXPECT_EQ(findConnection(reportUnit), nullptr);
}

TEST_F(ConnectionTest, NameLosesSurroundingBlanksAndIsCutAt259Characters) {
    FileConnection& blanks = connect(parameterUnit, "   my report.txt  ");
    EXPECT_EQ(std::string(blanks.fileName, blanks.fileNameLength), "my report.txt");
    EXPECT_TRUE(fs::exists("my report.txt"));

    // 200 + "/" + 58 characters are kept; the 41 after them are not.
    const std::string folder(200, 'x');
    const std::string kept = folder + "/" + std::string(58, 'y');
    // The folder must exist beforehand, because connecting creates the file but not the folders on
    // its path.
    fs::create_directory(folder);
    // The argument has 2 + 259 + 41 + 1 = 303 characters. Blanks go first and the cut comes after:
    // cutting first would count the two leading blanks and keep just 257 characters of the name.
    FileConnection& longest = connect(reportUnit, ("  " + kept + std::string(41, 'z') + " ").c_str());
    EXPECT_EQ(longest.fileNameLength, 259u);
    // Built without a length, so this also checks that the stored name ends with a null character
    // right after its 259th.
    EXPECT_EQ(std::string(longest.fileName), kept);
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(ConnectionTest, SixtySecondConnectionFindsTheTableFull) {
    for (int unit = 1; unit <= connectionTableSize; ++unit) {
        connectFile(unit, ("f" + std::to_string(unit)).c_str());
    }
    // The loop has taken every entry, so this connection fails for lack of an entry, not because
    // of its file.
    RaisedFailure raised = failureOf([] { connectFile(99, "f99"); });
    EXPECT_EQ(raised.category, FailureCategory::open);
    EXPECT_EQ(raised.number, 6418);
    EXPECT_EQ(raised.fileName, "f99");
    EXPECT_EQ(findConnection(99), nullptr);

    // One entry freed in the midst of the table is enough: the new connection need not follow the
    // last one.
    disconnectFile(30);
    connectFile(99, "f99");
    EXPECT_NE(findConnection(99), nullptr);
}

TEST_F(ConnectionTest, ReportReachesTheFileIn1024BytePiecesAndTheRestAtDisconnection) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> whileWriting;
        std::vector<std::size_t> atDisconnection;
    };
    // A full buffer is written when the next byte needs room, not when it fills. So 1024 bytes
    // cause no write until disconnection, while byte 1025 sends the first 1024 and stays behind
    // alone. With 3000 bytes, two pieces go out during writing and 3000 - 2048 = 952 remain.
    const Case cases[] = {
        {1, {}, {1}},
        {1024, {}, {1024}},
        {1025, {1024}, {1}},
        {2048, {1024}, {1024}},
        {3000, {1024, 1024}, {952}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        injection.writeSizes.clear();
        // From the second round on, the file still holds the previous report. The first write
        // statement cuts it, which is why the contents can be compared with this round's report
        // alone.
        FileConnection& connection = connect(reportUnit, "quorvet.txt");
        // Blocks of 100 bytes, so records straddle the pieces.
        const std::string report = patternBytes(c.length);
        for (std::size_t at = 0; at < report.size(); at += 100) {
            // The last block may be shorter: substr stops at the end of the report, so 1025 bytes
            // end with a block of 25. The block from 1000 to 1099 is the first to cross a piece
            // boundary.
            writeStatement(connection, std::string_view(report).substr(at, 100));
        }
        EXPECT_EQ(injection.writeSizes, c.whileWriting);
        disconnectFile(reportUnit);
        std::vector<std::size_t> all = c.whileWriting;
        all.insert(all.end(), c.atDisconnection.begin(), c.atDisconnection.end());
        EXPECT_EQ(injection.writeSizes, all);
        EXPECT_EQ(fileText("quorvet.txt"), report);
    }
}

TEST_F(ConnectionTest, EndOfRunWritesEveryUnitsBufferedBytesInTableOrder) {
    FileConnection& first = connect(reportUnit, "a.txt");
    FileConnection& second = connect(7, "b.txt");
    writeStatement(second, "second");
    writeStatement(first, "first unit");
    closeAllConnections();
    // The 10 bytes of the first connection come before the 6 of the second, although the second
    // was written to first.
    EXPECT_EQ(injection.writeSizes, (std::vector<std::size_t>{10, 6}));
    EXPECT_EQ(fileText("a.txt"), "first unit");
    EXPECT_EQ(fileText("b.txt"), "second");
    EXPECT_EQ(findConnection(reportUnit), nullptr);
    EXPECT_EQ(findConnection(7), nullptr);
}

TEST_F(ConnectionTest, PartialWriteGoesOnWithTheRest) {
    injection.writeLimit = 300;
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    const std::string report = patternBytes(1500);
    writeStatement(connection, report);
    disconnectFile(reportUnit);
    // The log holds the sizes asked for, while each call passes at most 300 bytes. The first piece
    // is asked for as 1024, 724, 424 and 124; the remaining 1500 - 1024 = 476 bytes follow at
    // disconnection as 476 and 176.
    EXPECT_EQ(injection.writeSizes, (std::vector<std::size_t>{1024, 724, 424, 124, 476, 176}));
    EXPECT_EQ(fileText("quorvet.txt"), report);
}

TEST_F(ConnectionTest, WriteThatPassesNoByteIsLackOfSpace) {
    injection.writePassesNothing = true;
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    // 1025 bytes are the fewest that force a write during the statement. A call that succeeds
    // without passing a byte has to count as a failure, since repeating it for the rest would
    // never end.
    RaisedFailure raised = failureOf([&] { writeStatement(connection, patternBytes(1025)); });
    EXPECT_EQ(raised.category, FailureCategory::write);
    EXPECT_EQ(raised.number, 6422);
    EXPECT_EQ(raised.fileName, "quorvet.txt");

    connect(7, "other.txt");
    writeStatement(*findConnection(7), "x");
    // The single byte stayed in the buffer, so the same lack of space shows up at disconnection
    // and takes the category close, with the number unchanged.
    raised = failureOf([] { disconnectFile(7); });
    EXPECT_EQ(raised.category, FailureCategory::close);
    EXPECT_EQ(raised.number, 6422);
    EXPECT_EQ(raised.fileName, "other.txt");
}

TEST_F(ConnectionTest, RefusedBufferIsLostAndNeverTriedAgain) {
    injection.writeError = FileError::accessDenied;
    FileConnection& report = connect(reportUnit, "quorvet.txt");
    RaisedFailure raised = failureOf([&] { writeStatement(report, patternBytes(1030)); });
    EXPECT_EQ(raised.category, FailureCategory::write);
    EXPECT_EQ(raised.number, 6421);
    // One call for the full buffer was made and refused; the 6 bytes beyond it never reached a
    // call.
    EXPECT_EQ(injection.writeSizes, std::vector<std::size_t>{1024});

    FileConnection& other = connect(7, "other.txt");
    writeStatement(other, "tail");
    raised = failureOf([] { disconnectFile(7); });
    EXPECT_EQ(raised.category, FailureCategory::close);
    EXPECT_EQ(raised.number, 6421);
    EXPECT_EQ(injection.writeSizes, (std::vector<std::size_t>{1024, 4}));

    closeAllConnections();
    // Closing adds no call: neither the refused 1024 bytes nor the refused tail is offered again.
    // A second attempt could raise the same failure while the run is already ending.
    EXPECT_EQ(injection.writeSizes, (std::vector<std::size_t>{1024, 4}));
    EXPECT_EQ(findConnection(reportUnit), nullptr);
    EXPECT_EQ(findConnection(7), nullptr);
    EXPECT_EQ(fs::file_size("quorvet.txt"), 0u);
    EXPECT_EQ(fs::file_size("other.txt"), 0u);
}

TEST_F(ConnectionTest, FileIsReadInPiecesOfUpTo1024BytesUntilItsEnd) {
    const std::string parameters = patternBytes(2500, 5);
    writeText("quorvet.ent", parameters);
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    std::string got;
    // Bytes arrive as values from 0 upwards and the end as -1, so the value must stay an int until
    // it has been tested.
    for (int byte = takeByte(connection); byte >= 0; byte = takeByte(connection)) {
        got.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(got, parameters);
    EXPECT_EQ(injection.readSizes, (std::vector<std::size_t>{1024, 1024, 1024, 1024}));
    // A short piece is not taken for the end. After the 452 bytes another full 1024 is asked for,
    // and the answer of zero bytes is what ends the file.
    EXPECT_EQ(injection.readDelivered, (std::vector<std::size_t>{1024, 1024, 452, 0}));
    EXPECT_EQ(takeByte(connection), -1);
}

// The reader's view: a piece stays pending until all of it is consumed,
// and only then does refill read the next one.
TEST_F(ConnectionTest, PendingBytesHoldEachPieceUntilItIsConsumed) {
    const std::string parameters = patternBytes(2500, 5);
    writeText("quorvet.ent", parameters);
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    // Connecting reads nothing ahead; the first refill does.
    EXPECT_TRUE(pendingBytes(connection).empty());
    std::string got;
    std::vector<std::size_t> pieceSizes;
    while (refill(connection)) {
        const std::span<const unsigned char> piece = pendingBytes(connection);
        pieceSizes.push_back(piece.size());
        got.append(piece.begin(), piece.end());
        const std::size_t half = piece.size() / 2;
        consume(connection, half);
        // With half the piece still pending, refill reports success without reading. The next two
        // checks show that the bytes have not moved either, so a span taken earlier stays usable
        // until its piece is consumed.
        ASSERT_TRUE(refill(connection));
        EXPECT_EQ(pendingBytes(connection).data(), piece.data() + half);
        EXPECT_EQ(pendingBytes(connection).size(), piece.size() - half);
        // Subtracting the half, rather than consuming it twice, also covers a piece of odd size.
        // Once nothing is pending, the refill in the loop condition reads the next piece.
        consume(connection, piece.size() - half);
    }
    EXPECT_EQ(got, parameters);
    EXPECT_EQ(pieceSizes, (std::vector<std::size_t>{1024, 1024, 452}));
    // Four reads in all, so the refills made in mid-piece caused none.
    EXPECT_EQ(injection.readDelivered, (std::vector<std::size_t>{1024, 1024, 452, 0}));
    EXPECT_FALSE(refill(connection));
}

// The first write statement truncates the file at the next byte not yet
// taken, wherever that lies in the buffer's pieces, and the written bytes
// follow right there: no hole, nothing of the old bytes after them.
TEST_F(ConnectionTest, WriteAfterReadingTruncatesAndWritesWhereReadingStopped) {
    const std::string old = patternBytes(2500, 9);
    const std::string written = patternBytes(1500, 4);  // one piece while writing, the rest at disconnection
    // The counts cover no reading, the inside of a piece, both sides of the boundary at 1024, and
    // the last byte and end of the file.
    for (std::size_t taken : {0u, 1u, 10u, 1023u, 1024u, 1025u, 2499u, 2500u}) {
        SCOPED_TRACE(taken);
        writeText("quorvet.txt", old);
        injection.truncatedAt.clear();
        FileConnection& connection = connect(reportUnit, "quorvet.txt");
        for (std::size_t i = 0; i < taken; ++i) ASSERT_GE(takeByte(connection), 0) << i;
        writeStatement(connection, written.substr(0, 3));
        // Reading runs ahead in pieces, so the system's file position is no guide. With 10 bytes
        // taken, 1024 have been read, yet the cut must fall at 10; with 1025 taken, two pieces
        // have been read and it must fall at 1025.
        EXPECT_EQ(injection.truncatedAt, std::vector<std::int64_t>{static_cast<std::int64_t>(taken)});
        // The three new bytes are still in the buffer, so the file shows the effect of the cut
        // alone.
        EXPECT_EQ(fileText("quorvet.txt"), old.substr(0, taken));
        writeStatement(connection, written.substr(3));
        disconnectFile(reportUnit);
        EXPECT_EQ(fileText("quorvet.txt"), old.substr(0, taken) + written);
    }
}

TEST_F(ConnectionTest, RefusedReadIsF6500) {
    writeText("quorvet.ent", "1\r\n");
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    // Set after connecting, so the refusal meets the first read and not the opening.
    injection.readError = FileError::other;
    RaisedFailure raised = failureOf([&] { takeByte(connection); });
    EXPECT_EQ(raised.category, FailureCategory::read);
    EXPECT_EQ(raised.number, 6500);
    EXPECT_EQ(raised.fileName, "quorvet.ent");
}

// Refusing the wider accesses leaves the system's own refusal of the
// transfer itself, which holds for root too.
TEST_F(ConnectionTest, WriteOnlyParameterFileCannotBeRead) {
    writeText("quorvet.ent", "1\r\n");
    injection.openRefusal[0] = FileError::accessDenied;
    injection.openRefusal[1] = FileError::accessDenied;
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    ASSERT_EQ(injection.openedWith,
              (std::vector<FileAccess>{FileAccess::readWrite, FileAccess::read, FileAccess::write}));
    RaisedFailure raised = failureOf([&] { takeByte(connection); });
    EXPECT_EQ(raised.category, FailureCategory::read);
    EXPECT_EQ(raised.number, 6500);
}

TEST_F(ConnectionTest, ReadOnlyReportFailsAtTheCutOrElseAtItsFirstBufferWrite) {
    // Why the read-write open was refused decides the description: a
    // read-only file system is named, since no permission can help there.
    const struct {
        FileError readWriteRefusal;
        std::string description;
    } cases[] = {{FileError::accessDenied, userWords::describedAs(6421)},
                 {FileError::readOnlyMedium, userWords::describedAs(6421, "readOnlyMedium")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        injection.openRefusal[0] = c.readWriteRefusal;

        writeText("quorvet.txt", "old report");
        FileConnection& full = connect(reportUnit, "quorvet.txt");
        ASSERT_EQ(injection.openedWith, (std::vector<FileAccess>{FileAccess::readWrite, FileAccess::read}));
        // The old text makes a cut necessary, and the file was opened for reading only, so the
        // statement fails before a byte is buffered.
        RaisedFailure raised = failureOf([&] { beginWriteStatement(full); });
        EXPECT_EQ(raised.category, FailureCategory::write);
        EXPECT_EQ(raised.number, 6421);
        EXPECT_EQ(raised.description, c.description);
        EXPECT_EQ(fileText("quorvet.txt"), "old report");
        // Nothing was buffered, so this disconnection raises no second failure.
        disconnectFile(reportUnit);

        writeText("empty.txt", "");
        FileConnection& empty = connect(reportUnit, "empty.txt");
        // An empty file gets past its first write statement, and the text fits in the buffer. The
        // refusal therefore waits for the write at disconnection and takes the category close.
        writeStatement(empty, "short report");
        raised = failureOf([] { disconnectFile(reportUnit); });
        EXPECT_EQ(raised.category, FailureCategory::close);
        EXPECT_EQ(raised.number, 6421);
        EXPECT_EQ(raised.fileName, "empty.txt");
        EXPECT_EQ(raised.description, c.description);
        injection.openedWith.clear();
    }
}

TEST_F(ConnectionTest, ReadOnlyFileSystemIsNamedOnlyForAFileConnectedForReading) {
    // Refused for writing as well, the file is connected write-only (the
    // test's own refusal of reading): its later refusals are its own.
    injection.openRefusal[0] = FileError::readOnlyMedium;
    injection.openRefusal[1] = FileError::accessDenied;
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    writeStatement(connection, "report\r\n");
    // Set once the text is buffered, so the refusal falls on the write at disconnection.
    injection.writeError = FileError::accessDenied;
    RaisedFailure raised = failureOf([] { disconnectFile(reportUnit); });
    EXPECT_EQ(raised.number, 6421);
    // The description is the plain one: the read-only refusal of the first attempt must not be
    // blamed when writing was granted later.
    EXPECT_EQ(raised.description, userWords::describedAs(6421));
}

TEST_F(ConnectionTest, ReportWithoutRoomFailsAtDisconnection) {
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    writeStatement(connection, "report\r\n");
    injection.writeError = FileError::noSpace;
    RaisedFailure raised = failureOf([] { disconnectFile(reportUnit); });
    EXPECT_EQ(raised.category, FailureCategory::close);
    // The system's own report of a full medium gets the same number as a write that passes no
    // byte.
    EXPECT_EQ(raised.number, 6422);
    EXPECT_EQ(raised.fileName, "quorvet.txt");
    EXPECT_EQ(raised.description, userWords::describedAs(6422));
}

TEST_F(ConnectionTest, ReportLockedByAnotherRunIsF6414AndBothFilesStayAsTheyWere) {
    writeText("quorvet.ent", "1000\r\n");
    writeText("quorvet.txt", "old report");
    {
        // A separate opening of the same file stands for another run; it holds the lock until the
        // end of this block.
        OtherOpening otherRun("quorvet.txt");
        ASSERT_EQ(otherRun.lock(), FileError::none);
        connect(parameterUnit, "quorvet.ent");
        RaisedFailure raised = failureOf([] { connectFile(reportUnit, "quorvet.txt"); });
        EXPECT_EQ(raised.category, FailureCategory::open);
        EXPECT_EQ(raised.number, 6414);
        EXPECT_EQ(raised.fileName, "quorvet.txt");
        EXPECT_EQ(raised.description, anotherRunWrites);
        EXPECT_EQ(findConnection(reportUnit), nullptr);
        // The parameter file is connected but still unread, so a report that cannot be had stops
        // the run before any input is consumed.
        EXPECT_TRUE(injection.readSizes.empty());
        closeAllConnections();
        EXPECT_EQ(fileText("quorvet.ent"), "1000\r\n");
        EXPECT_EQ(fileText("quorvet.txt"), "old report");
    }
    // Its holder gone, the lock is free again.
    FileConnection& report = connect(reportUnit, "quorvet.txt");
    writeStatement(report, "new report");
    disconnectFile(reportUnit);
    EXPECT_EQ(fileText("quorvet.txt"), "new report");
}

TEST_F(ConnectionTest, ReportIsLockedFromConnectionToDisconnectionAndOtherProgramsStillWriteIt) {
    writeText("quorvet.ent", "1000\r\n");
    connect(parameterUnit, "quorvet.ent");
    // Created by the connection, or found there.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing report" : "created report");
        FileConnection& report = connect(reportUnit, "quorvet.txt");
        {
            OtherOpening otherRun("quorvet.txt");
            ASSERT_EQ(otherRun.opened, FileError::none);
            EXPECT_EQ(otherRun.lock(), FileError::locked);
            // The lock keeps out only those who ask for it.
            std::size_t put = 0;
            const unsigned char bytes[] = {'x', 'y', 'z'};
            EXPECT_EQ(systemCalls.write(otherRun.handle, bytes, sizeof bytes, &put), FileError::none);
            EXPECT_EQ(put, sizeof bytes);
            // The other opening writes from offset 0. Over the earlier "report" that gives
            // "xyzort"; in the file just created it gives "xyz".
            EXPECT_EQ(fileText("quorvet.txt"), existing ? "xyzort" : "xyz");
            OtherOpening parameters("quorvet.ent");
            // The parameter file takes no lock, so several runs may share it.
            EXPECT_EQ(parameters.lock(), FileError::none);
        }
        writeStatement(report, "report");
        EXPECT_EQ(OtherOpening("quorvet.txt").lock(), FileError::locked);
        disconnectFile(reportUnit);
        // In the first round nothing is cut, but the six bytes of "report" start at offset 0 and
        // cover the three foreign ones. In the second round the cut removes them first.
        EXPECT_EQ(fileText("quorvet.txt"), "report");
        EXPECT_EQ(OtherOpening("quorvet.txt").lock(), FileError::none);
    }
    // One lock for each of the two report connections, and none for the parameter file.
    EXPECT_EQ(injection.locks, 2);
}

TEST_F(ConnectionTest, LockRefusedByTheSystemIsF6414) {
    writeText("quorvet.txt", "old report");
    const struct {
        FileError refusal;
        std::string description;
    } cases[] = {{FileError::locked, anotherRunWrites},
                 {FileError::other, userWords::describedAs(6414, "lockRefused")},
                 {FileError::accessDenied, userWords::describedAs(6414, "lockRefused")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        injection.lockRefusal = c.refusal;
        RaisedFailure raised = failureOf([] { connectFile(reportUnit, "quorvet.txt"); });
        EXPECT_EQ(raised.category, FailureCategory::open);
        EXPECT_EQ(raised.number, 6414);
        EXPECT_EQ(raised.description, c.description);
        EXPECT_EQ(findConnection(reportUnit), nullptr);
    }
    // The lock is settled before anything is cut, so three failed connections leave the old report
    // whole.
    EXPECT_EQ(fileText("quorvet.txt"), "old report");
}

TEST_F(ConnectionTest, FileThatAppearsBeforeItIsCreatedIsF6415) {
    writeText("quorvet.txt", "someone else's");
    // Claims that the file is absent while it is there, which imitates another program creating it
    // between the check and the opening.
    platform::fileCalls.exists = [](const char*) { return false; };
    RaisedFailure raised = failureOf([] { connectFile(reportUnit, "quorvet.txt"); });
    EXPECT_EQ(raised.category, FailureCategory::open);
    EXPECT_EQ(raised.number, 6415);
    // Each of the three attempts insists on a new file, so none of them can open the foreign one
    // and cut it later.
    EXPECT_EQ(injection.openedNew, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(fileText("quorvet.txt"), "someone else's");
}

}  // namespace
}  // namespace quorvet
