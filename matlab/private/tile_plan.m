function plan = tile_plan(varargin)
% floodsum_tile_plan, its errors worded as floodsum's: the host puts the
% name of the compiled function before every message (Octave does), and a
% bad mesh must read as floodsum's error.
  try
    plan = floodsum_tile_plan(varargin{:});
  catch err
    prefix = 'floodsum_tile_plan: ';
    message = err.message;
    if strncmp(message, prefix, numel(prefix))
      message = ['floodsum: ' message(numel(prefix) + 1:end)];
    end
    error(struct('identifier', err.identifier, 'message', message));
  end
end
