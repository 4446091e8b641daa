# Read by ctest once the tests of sty_tests are listed: the longest of them
# carry their cost (their seconds on a core; the sanitizers' build takes
# several times as long), so that on a clean build ctest starts them first,
# and the checks over the saved fixtures, which wait for every test of
# sty_tests, do not wait for one long test started last. A name that is no
# longer a test's is passed over.
set_tests_properties(BoundedInput.StylesOneByteApartEndInLittleMemoryInEveryMode PROPERTIES COST 25)
set_tests_properties(BoundedInput.OutputsAreBoundedByTheInputsSize BoundedInput.EveryProblemIsListedOnceInFileOrder
                     PROPERTIES COST 6)
set_tests_properties(BoundedInput.ATableOfSharedStylesEndsInLittleMemory
                     StybuildLimits.EndlessGapsBeforeTheSizeTakeLittleMemory PROPERTIES COST 5)
