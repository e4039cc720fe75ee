% A worker process of floodsum_tiled's 'processes' runner, started by
% run_processes as
%   octave-cli --no-gui --norc --no-history --quiet tile_worker.m JOB_FILE W
% JOB_FILE is the job run_processes saved: the caller's path and folder,
% the threads of each tile's call, the tiles of each worker (tiles_of) and
% the files of each tile (files: tile, sums, failure). Worker W computes
% its tiles one by one with floodsum_tile_sums and saves each tile's sums
% in the tile's sums file; at the first tile whose call fails it saves
% that call's identifier and message in the tile's failure file and ends
% with status 1.
given = argv();
job = load(given{end - 1});
w = str2double(given{end});
path(job.path);
cd(job.folder);
warning('off', 'Octave:maxNumCompThreads:no-effect');
for k = job.tiles_of{w}
  files = job.files(k);
  loaded = load(files.tile);
  try
    sums = floodsum_tile_sums(loaded.tile, job.threads);
  catch err
    identifier = err.identifier;
    message = err.message;
    save('-binary', files.failure, 'identifier', 'message');
    exit(1);
  end
  save('-binary', files.sums, 'sums');
end
exit(0);
