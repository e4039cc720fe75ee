function failure = tile_failure(identifier, message, k, count)
% The error a runner raises for tile K of COUNT whose call failed with
% IDENTIFIER and MESSAGE: the call's own identifier (floodsum:workerFailed
% when it had none, so that no failure goes unidentified) and a message
% naming the tile. An interrupted call stays floodsum's interrupt, word for
% word.
  if strcmp(identifier, 'floodsum:interrupted')
    failure = struct('identifier', identifier, 'message', 'Interrupted: no result was returned.');
    return;
  end
  if isempty(identifier)
    identifier = 'floodsum:workerFailed';
  end
  failure = struct('identifier', identifier, ...
                   'message', sprintf('Tile %d of %d failed: %s', k, count, message));
end
