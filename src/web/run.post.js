// One run of the program on a parameter file, for the page and for the
// batch run under Node alike: the parameter file's bytes go in; the exit
// status, the report's bytes and the failure report's bytes come out.
Module['runQuorvet'] = function (parameterBytes) {
  var at = Module['_quorvetParameterBuffer'](parameterBytes.length) >>> 0;
  HEAPU8.set(parameterBytes, at);
  var status = Module['_quorvetRun']();
  // Taken after the run: the memory may have grown, and HEAPU8 with it.
  function bytes(pointer, length) {
    pointer >>>= 0;
    return HEAPU8.slice(pointer, pointer + (length >>> 0));
  }
  return {
    status: status,
    report: bytes(Module['_quorvetReport'](), Module['_quorvetReportLength']()),
    failureReport: bytes(Module['_quorvetFailureReport'](), Module['_quorvetFailureReportLength']())
  };
};
