#include "Agent/Hooks/HookRigTest.h"

namespace {

using Agent::EventLog;

TEST_F( HookStory, callsForWhatHappensFromNowOn ) {
   EXPECT_TRUE( children.all().empty() );
   write( "stage" );
   enters();
   ASSERT_EQ( 1u, children.all().size() );
   EXPECT_EQ( Lines{ "begins /bin/page a" }, children.taken() );
   EXPECT_EQ( Lines{ "2" }, eventsOf() );
   EXPECT_NE( std::string::npos, children.last().program.input.find( "\"moment\":\"enter\"" ) );
   EXPECT_EQ( 2u, kept().running() );
   EXPECT_EQ( 1u, kept().done() );
   ends();
   EXPECT_EQ( 0u, kept().running() );
   EXPECT_EQ( 2u, kept().done() );
   EXPECT_EQ( 1u, kept().runs() );
   EXPECT_TRUE( failures.empty() );
   EXPECT_TRUE( runner->problems().empty() );
}

TEST_F( HookStory, isToldOfNothingThatWasBeforeItsHookWasConfigured ) {
   enters();
   configurationIs( { { "late", hook( { Moment::enter }, "/bin/late" ) } } );
   EXPECT_EQ( Lines(), eventsOf( "late" ) );
   enters();
   EXPECT_EQ( Lines{ "2" }, eventsOf( "late" ) );
}

TEST_F( HookStory, beginsNothingBeforeItIsInTheStore ) {
   storeWorks = false;
   enters();
   ASSERT_EQ( 1u, children.all().size() );
   EXPECT_EQ( Agent::FakeChildren::Phase::held, children.last().phase );
   EXPECT_EQ( 101u, kept().process().pid );
   clock->advance( 100 );
   EXPECT_EQ( Lines(), children.taken() );
   storeWorks = true;
   clock->runUntilIdle();
   EXPECT_EQ( Lines{ "begins /bin/page a" }, children.taken() );
}

TEST_F( HookStory, callsOneAfterTheOtherInTheOrderOfEvents ) {
   for ( int i = 0; i < 3; ++i )
      write( "state", "entering" );
   clock->runUntilIdle();
   EXPECT_EQ( Lines{ "1" }, eventsOf() );
   EXPECT_EQ( 2u, runner->facts().at( 0 ).waiting );
   ends();
   EXPECT_EQ( ( Lines{ "1", "2" } ), eventsOf() );
   ends( 1 );
   EXPECT_EQ( ( Lines{ "1", "2", "3" } ), eventsOf() );
   ends();
   EXPECT_EQ( 3u, kept().runs() );
   EXPECT_EQ( 1u, kept().failures() );
}

TEST_F( HookStory, callsEachHookWithoutWaitingForOthers ) {
   std::map< std::string, Config::Hook > hooks;
   for ( const char * name : { "a", "b", "c", "d", "e", "f" } )
      hooks[name] = hook( { Moment::enter }, "/bin/page" );
   configurationIs( hooks );
   write( "state", "entering" );
   clock->runTurn();
   EXPECT_EQ( Agent::HookRunner::beginsATurn, children.all().size() );
   clock->runUntilIdle();
   EXPECT_EQ( 6u, children.running() );
}

TEST_F( HookStory, callsOnlyForItsUnits ) {
   Config::Hook ofU2 = hook( { Moment::enter }, "/bin/page" );
   ofU2.units = { "u2" };
   configurationIs( { { "h", ofU2 } } );
   enters( "u1" );
   enters( "u2" );
   EXPECT_EQ( Lines{ "2" }, eventsOf() );
}

TEST_F( HookStory, endsWhatRunsIntoItsLimitWithAllThatItHasStarted ) {
   enters();
   children.taken();
   clock->advance( 9 );
   EXPECT_EQ( Lines(), children.taken() );
   clock->advance( 1 );
   EXPECT_EQ( Lines{ "is ended by force" }, children.taken() );
   ends( 0, 9 );
   ASSERT_EQ( 1u, failures.size() );
   EXPECT_EQ( "ran into its time limit of 10 s", failures[0].error );
   EXPECT_EQ( "enter", failures[0].moment );
   EXPECT_EQ( 1u, failures[0].event );
   EXPECT_EQ( std::set< std::string >{ "u1" }, failures[0].units );
   clock->advance( 100 );
   EXPECT_EQ( 1u, children.all().size() ) << "it is not repeated";
}

TEST_F( HookStory, keepsTheLimitWhereTimersDoNotRun ) {
   clock->timersMayRunIs( [] { return false; } );
   enters();
   clock->advance( 20 );
   EXPECT_FALSE( children.last().killed );
   runner->handleDue();
   clock->runUntilIdle();
   EXPECT_TRUE( children.last().killed );
}

TEST_F( HookStory, callsForNothingElseWhileAProgramDoesNotEnd ) {
   configurationIs( { { "h", configured["h"] }, { "other", hook( { Moment::enter }, "/bin/other" ) } } );
   enters();
   clock->advance( 10 );
   EXPECT_TRUE( runner->problems().empty() );
   clock->advance( 10 );
   ASSERT_EQ( 2u, runner->problems().size() );
   EXPECT_EQ( "hook h cannot be called: its program does not end", runner->problems()[0].text );
   for ( auto & child : children.all() )
      if ( child.program.words.at( 0 ) == "/bin/other" )
         children.ends( child, 0, 9 );
   clock->runUntilIdle();
   enters();
   EXPECT_EQ( Lines{ "1" }, eventsOf( "h" ) );
   EXPECT_EQ( ( Lines{ "1", "2" } ), eventsOf( "other" ) );
}

TEST_F( HookStory, tellsHowAProgramHasFailed ) {
   enters();
   says( "no such pager\n", Agent::Children::Stream::errors );
   ends( 3 );
   EXPECT_EQ( "ended with 3: no such pager", kept().failure() );
   EXPECT_EQ(
      Lines(
         { "hook h: says: no such pager",
           "hook h: has failed for event 1 (enter): ended with 3: no such pager" } ),
      log );
   ASSERT_EQ( 1u, runner->problems().size() );
   EXPECT_EQ( "hook h failed: ended with 3: no such pager", runner->problems()[0].text );
}

TEST_F( HookStory, forgetsAFailureWithTheNextSuccess ) {
   enters();
   ends( 1 );
   enters();
   ends( 0 );
   EXPECT_TRUE( runner->problems().empty() );
   EXPECT_EQ( 1u, kept().failures() );
}

TEST_F( HookStory, forgetsAFailureOfADefinitionThatWasEdited ) {
   enters();
   ends( 1 );
   configurationIs( { { "h", configured["h"] } } );
   EXPECT_EQ( 1u, runner->problems().size() ) << "nothing was edited";
   configurationIs( { { "h", hook( { Moment::enter }, "/bin/better" ) } } );
   EXPECT_TRUE( runner->problems().empty() );
}

TEST_F( HookStory, showsAFailureForAnHour ) {
   enters();
   ends( 1 );
   clock->advance( 3599 );
   EXPECT_EQ( 1u, runner->problems().size() );
   clock->advance( 1 );
   EXPECT_TRUE( runner->problems().empty() );
}

TEST_F( HookStory, endsWhatWritesWithoutEnd ) {
   enters();
   const std::string line( 1023, 'x' );
   for ( int i = 0; i < 1025; ++i )
      children.says( children.last(), line + "\n" );
   clock->runUntilIdle();
   EXPECT_TRUE( children.last().killed );
   EXPECT_EQ( Agent::HookRunner::mostLines + 2, log.size() );
   EXPECT_EQ( "hook h: says more, which is not written down", log[Agent::HookRunner::mostLines] );
   ends( 0, 9 );
   ASSERT_EQ( 1u, failures.size() );
   EXPECT_EQ( "has written more than 1 MiB", failures[0].error );
}

TEST_F( HookStory, letsAProgramWriteABit ) {
   enters();
   says( std::string( Agent::HookRunner::mostOutput, 'x' ) );
   ends();
   EXPECT_TRUE( failures.empty() );
}

TEST_F( HookStory, asksItsOwnProgramToCallAUrl ) {
   Config::Hook url;
   url.at = { Moment::enter };
   url.url = "http://u:secret@desk/";
   configurationIs( { { "h", url } } );
   enters();
   EXPECT_EQ( Lines{ "/lib/http-hook" }, children.last().program.words );
   EXPECT_EQ( "MAINTD_URL=http://u:secret@desk/", children.last().program.environment.back() );
   says( "the server answers 500\n", Agent::Children::Stream::errors );
   ends( 1 );
   ASSERT_EQ( 1u, failures.size() );
   EXPECT_EQ( "the server answers 500", failures[0].error );
   EXPECT_TRUE( runner->facts().at( 0 ).isUrl );
   for ( const std::string & line : log )
      EXPECT_EQ( std::string::npos, line.find( "secret" ) );
}

TEST_F( HookStory, triesAgainWhereTheSystemHasRunOutOfSomething ) {
   children.problemIs( "Too many open files", true );
   enters();
   clock->advance( 5 );
   EXPECT_TRUE( failures.empty() );
   children.problemIs( "" );
   clock->advance( 1 );
   EXPECT_EQ( Lines{ "1" }, eventsOf() );
   ends();
   EXPECT_TRUE( failures.empty() );
}

TEST_F( HookStory, failsWhereTheSystemHasRunOutOfSomethingForLong ) {
   children.problemIs( "Too many open files", true );
   enters();
   clock->advance( 11 );
   ASSERT_EQ( 1u, failures.size() );
   EXPECT_EQ( "its program cannot be started: Too many open files", failures[0].error );
   EXPECT_EQ( 1u, kept().done() );
}

TEST_F( HookStory, failsWhereNoProcessCanBeMade ) {
   children.problemIs( "Function not implemented" );
   enters();
   ASSERT_EQ( 1u, failures.size() );
   EXPECT_EQ( "its program cannot be started: Function not implemented", failures[0].error );
   EXPECT_EQ( 0u, kept().process().pid );
}

TEST_F( HookStory, countsWhatHasLeftTheLogBeforeItCameToIt ) {
   enters();
   for ( int i = 0; i < 10; ++i )
      write( "state", "entering" );
   clock->runUntilIdle();
   for ( Vel::U64 i = 0; i < EventLog::kept - 5; ++i )
      write( "stage" );
   clock->runUntilIdle();
   EXPECT_EQ( 5u, missed["h"] );
   EXPECT_EQ( 5u, kept().missed() );
   EXPECT_EQ( 5u, runner->facts().at( 0 ).waiting );
   ends();
   EXPECT_EQ( ( Lines{ "1", "7" } ), eventsOf() );
}

TEST_F( HookStory, countsWhatOneTurnHasWrittenAndPushedOut ) {
   enters();
   ends();
   for ( Vel::U64 i = 0; i < EventLog::kept + 10; ++i )
      write( "stage" );
   clock->runUntilIdle();
   EXPECT_EQ( 10u, missed["h"] );
   EXPECT_EQ( events->last(), kept().done() );
}

TEST_F( HookStory, endsWhatRunsForAHookThatHasGone ) {
   enters();
   enters();
   configurationIs( {} );
   EXPECT_TRUE( children.last().killed );
   EXPECT_TRUE( runner->facts().empty() );
   ends( 0, 9 );
   EXPECT_EQ( nullptr, hookDir->hook( "h" ) );
   EXPECT_TRUE( failures.empty() );
   EXPECT_EQ( 1u, children.all().size() );
}

TEST_F( HookStory, forgetsAHookThatHasGoneAndDoesNotRun ) {
   configurationIs( {} );
   EXPECT_EQ( nullptr, hookDir->hook( "h" ) );
}

TEST_F( HookStory, beginsAnewWithAHookThatComesBack ) {
   const auto before = configured;
   enters();
   enters();
   configurationIs( {} );
   configurationIs( before );
   enters();
   EXPECT_EQ( Lines{ "1" }, eventsOf() ) << "the earlier program has not ended";
   ends( 0, 9 );
   EXPECT_EQ( ( Lines{ "1", "3" } ), eventsOf() );
   ends();
   EXPECT_EQ( 1u, kept().runs() );
   EXPECT_TRUE( failures.empty() );
}

TEST_F( HookStory, goesOnWithWhatItBeganWhenItsHookIsEdited ) {
   enters();
   enters();
   configurationIs( { { "h", hook( { Moment::enter }, "/bin/better", 60 ) } } );
   EXPECT_FALSE( children.last().killed );
   clock->advance( 10 );
   EXPECT_TRUE( children.last().killed ) << "the limit is that of its beginning";
   ends( 0, 9 );
   EXPECT_EQ( "/bin/better", children.last().program.words.at( 0 ) );
}

} // namespace
