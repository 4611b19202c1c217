# find_package(QuorviaProducer) gives two targets:
#   QuorviaProducer::QuorviaProducer  the DLL, through its import library
#   QuorviaProducer::Static           the static library
include("${CMAKE_CURRENT_LIST_DIR}/QuorviaProducerTargets.cmake")
